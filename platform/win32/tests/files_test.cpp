/*
 * Tests the Win32-style file, path, memory and module functions against the real file system and
 * the running process. The Files fixture gives each test a fresh temporary folder and removes it
 * afterwards, so tests can use short fixed names. Setup and checks go through plain streams where
 * possible, which keeps them independent of the calls being tested. Besides results, the tests pin
 * down the GetLastError codes that callers use to tell failures apart. The memory and module tests
 * need no folder and use no fixture.
 */
#include <gtest/gtest.h>
#include <win32/error.h>
#include <win32/files.h>
#include <win32/memory.h>
#include <win32/module.h>
#include <win32/shell_path.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/files_test_XXXXXX";
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  // The temporary stream closes at the end of the statement, so the data is in the file before the
  // next call looks at it.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A failed search is returned as one "error N" entry, so tests can compare matches and failures
  // in the same way. After a successful one it also checks that the listing ended for lack of
  // files and not through some other error.
  std::vector<std::string> List(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATA data;
    HANDLE h = FindFirstFile(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
      names.push_back("error " + std::to_string(GetLastError()));
      return names;
    }
    // FindFirstFile has already filled in the first match, so the name is stored before asking for
    // the next.
    do names.push_back(data.cFileName);
    while (FindNextFile(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
  std::string dir_;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(Files, FindMatchesTheLastComponentWithoutCaseInNameOrder) {
  for (const char* name : {"b.AVI", "a.avi", "C.mpg", "noext", "a.avi.txt"}) Write(At(name), "x");
  ASSERT_TRUE(CreateDirectory(At("Sub").c_str(), nullptr));
  // The pattern must cover the whole name, so "a.avi.txt" is left out, while "b.AVI" matches
  // despite its case.
  EXPECT_EQ(List(At("*.avi")), (Names{"a.avi", "b.AVI"}));
  // "*.*" means everything, including names without a dot and the "." and ".." entries. The order
  // ignores case, which puts "C.mpg" after "b.AVI".
  EXPECT_EQ(List(At("*.*")), (Names{".", "..", "a.avi", "a.avi.txt", "b.AVI", "C.mpg", "noext", "Sub"}));
  EXPECT_EQ(List(At("?.AV?")), (Names{"a.avi", "b.AVI"}));
  EXPECT_EQ(List(At("a*.t*")), (Names{"a.avi.txt"}));
  EXPECT_EQ(List(At("NOEXT")), (Names{"noext"}));
  // The ".*" ending also matches a name that has no extension.
  EXPECT_EQ(List(At("noext.*")), (Names{"noext"}));
  // The codes differ on purpose: 2 when the folder exists but nothing matches, 3 when the folder
  // itself is missing.
  EXPECT_EQ(List(At("*.wav")), (Names{"error 2"}));
  EXPECT_EQ(List(At("missing/*.*")), (Names{"error 3"}));

  WIN32_FIND_DATA data;
  // Of the entries made above, only "Sub" begins with an s in either case, so the first match must
  // be the folder.
  HANDLE h = FindFirstFile(At("s*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  h = FindFirstFile(At("c.MPG").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
}

TEST_F(Files, FoldersFilesAndAttributes) {
  EXPECT_TRUE(CreateDirectory(At("d").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectory(At("d").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The parent "x" does not exist, and missing parents are not created along the way.
  EXPECT_FALSE(CreateDirectory(At("x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(PathIsDirectory(At("d").c_str()));
  Write(At("f"), "data");
  EXPECT_TRUE(PathFileExists(At("f").c_str()));
  EXPECT_FALSE(PathIsDirectory(At("f").c_str()));
  EXPECT_EQ(GetFileAttributes(At("d").c_str()) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // Compared as a whole value, not as a bit: a plain writable file reports exactly this attribute.
  EXPECT_EQ(GetFileAttributes(At("f").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributes(At("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // DeleteFile must refuse a folder, even an empty one.
  EXPECT_FALSE(DeleteFile(At("d").c_str()));
  EXPECT_TRUE(DeleteFile(At("f").c_str()));
  EXPECT_FALSE(PathFileExists(At("f").c_str()));
  EXPECT_FALSE(DeleteFile(At("f").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, MoveAndCopyReplaceOnlyWhenAsked) {
  Write(At("a"), "first");
  Write(At("b"), "second");
  EXPECT_FALSE(MoveFileEx(At("a").c_str(), At("b").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // A refused move leaves the target's contents as they were.
  EXPECT_EQ(Read(At("b")), "second");
  EXPECT_TRUE(MoveFileEx(At("a").c_str(), At("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read(At("b")), "first");
  EXPECT_FALSE(PathFileExists(At("a").c_str()));
  // The earlier move took "a" away, so this one fails for lack of a source, not because of the
  // target.
  EXPECT_FALSE(MoveFileEx(At("a").c_str(), At("c").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Big enough that a copy that stopped after one small block would show up in the comparison.
  std::string big(300000, 'z');
  Write(At("big"), big);
  // The last argument is fail-if-exists; with no target yet, TRUE still lets the copy through.
  EXPECT_TRUE(CopyFile(At("big").c_str(), At("copy").c_str(), TRUE));
  EXPECT_EQ(Read(At("copy")), big);
  Write(At("small"), "s");
  EXPECT_FALSE(CopyFile(At("small").c_str(), At("copy").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read(At("copy")), big);
  EXPECT_TRUE(CopyFile(At("small").c_str(), At("copy").c_str(), FALSE));
  // One byte where there were 300000 shows that replacing also drops the old tail.
  EXPECT_EQ(Read(At("copy")), "s");
  EXPECT_FALSE(CopyFile(At("none").c_str(), At("copy2").c_str(), FALSE));
  // nothing half-made is left behind by any of it
  EXPECT_EQ(List(At("*")), (Names{".", "..", "b", "big", "copy", "small"}));
}

TEST_F(Files, TempPathAndTempFileName) {
  char buf[MAX_PATH];
  setenv("TMPDIR", dir_.c_str(), 1);
  DWORD n = GetTempPath(MAX_PATH, buf);
  EXPECT_EQ(std::string(buf), dir_ + "/");
  // On success the length leaves out the terminator. When the buffer is too small, the next check
  // expects the size needed with it, one more.
  EXPECT_EQ(n, dir_.size() + 1);
  EXPECT_EQ(GetTempPath(3, buf), dir_.size() + 2);  // size needed, with the null
  // A TMPDIR that names a missing folder is passed over in favour of /tmp.
  setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
  GetTempPath(MAX_PATH, buf);
  EXPECT_EQ(std::string(buf), "/tmp/");
  // The variable belongs to the whole process, so it is cleared for the tests that follow.
  unsetenv("TMPDIR");

  char name[MAX_PATH], other[MAX_PATH];
  UINT u = GetTempFileName(dir_.c_str(), "selvane", 0, name);
  ASSERT_NE(u, 0u);
  // Only the first three letters of the prefix are used: "selvane" becomes "sel".
  EXPECT_EQ(std::string(name).rfind(dir_ + "/sel", 0), 0u) << name;
  EXPECT_EQ(std::string(PathFindExtension(name)), ".TMP");
  EXPECT_TRUE(PathFileExists(name));
  // Number 0 asks for a unique name and creates the file, so a second call has to come up with a
  // different one.
  ASSERT_NE(GetTempFileName(dir_.c_str(), "selvane", 0, other), 0u);
  EXPECT_STRNE(name, other);
  // A given number is used as it is, in hexadecimal, and no file is created, which the check on
  // PathFileExists confirms.
  EXPECT_EQ(GetTempFileName(dir_.c_str(), "ab", 0x1234, other), 0x1234u);
  EXPECT_EQ(std::string(other), dir_ + "/ab1234.TMP");
  EXPECT_FALSE(PathFileExists(other));
  EXPECT_EQ(GetTempFileName((dir_ + "/missing").c_str(), "x", 0, other), 0u);
}

TEST_F(Files, HandlesReadWriteSeekAndTruncate) {
  std::string path = At("h.bin");
  HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  // Ten bytes were written, so four back from the end is offset 6, and the read that follows
  // returns the last four bytes although it asks for sixteen.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
  EXPECT_EQ(std::string(buf, done), "6789");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
  EXPECT_EQ(done, 0u);  // end of file is a successful read of nothing
  LARGE_INTEGER to, at;
  to.QuadPart = 3;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
  EXPECT_EQ(at.QuadPart, 3);
  // Cuts the file at the current position, which the seek just set to 3.
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  // From position 3 this would land at -7, which must fail with its own error code.
  to.QuadPart = -10;
  EXPECT_FALSE(SetFilePointerEx(h, to, &at, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_TRUE(FlushFileBuffers(h));
  OVERLAPPED o{};
  // The offset in the OVERLAPPED structure decides where to read: two bytes from offset 1 of "012"
  // give "12", although the handle stood at 3.
  o.Offset = 1;
  ASSERT_TRUE(ReadFile(h, buf, 2, &done, &o));
  EXPECT_EQ(std::string(buf, done), "12");
  EXPECT_TRUE(CloseHandle(h));
  // The handle was closed above, so the write must fail, and the file is read back afterwards to
  // show that "x" never reached it.
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(Read(path), "012");

  EXPECT_EQ(CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  h = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The call succeeds and still sets an error code: this is how a caller learns that CREATE_ALWAYS
  // emptied an existing file.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);
  EXPECT_EQ(CreateFile(At("none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // CREATE_ALWAYS makes the file but not its folder, so the missing "no" gives the path error and
  // not the file error.
  EXPECT_EQ(CreateFile(At("no/x").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Memory, MovableBlocksLockCountAndKeepTheirContents) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // For a movable block the handle is not the data address; the data is reached through
  // GlobalLock.
  EXPECT_NE(static_cast<void*>(p), h);
  EXPECT_EQ(p[99], 0);  // zero-initialised
  // Four bytes, so the terminator goes along for the later string comparison.
  std::memcpy(p, "dib", 4);
  // A second lock returns the same address and raises the count to 2. The first unlock then
  // reports TRUE, still locked, and the second FALSE with NO_ERROR, which means fully unlocked and
  // not failed.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(GlobalHandle(p), h);
  // Resizing may hand back another handle, so the result replaces h; the old contents must survive
  // the growth.
  h = GlobalReAlloc(h, 5000, GMEM_MOVEABLE);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(static_cast<char*>(GlobalLock(h)), "dib");
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  // GlobalFree returns null on success and the handle itself on failure, as here, where the block
  // is already gone.
  EXPECT_EQ(GlobalFree(h), h);

  HGLOBAL fixed = GlobalAlloc(GPTR, 8);
  // A fixed block's handle is its address, so locking changes nothing.
  EXPECT_EQ(GlobalLock(fixed), fixed);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST(Module, FileNamesOfTheProgramAndOfALibrary) {
  char buf[PATH_MAX];
  DWORD n = GetModuleFileName(nullptr, buf, sizeof buf);
  char self[PATH_MAX] = {};
  // readlink adds no terminator; the zeroed array and the byte held back provide one.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(std::string(buf, n), self);
  char small[4];
  // A short buffer gets a cut but terminated name, and the return value equals the buffer size:
  // three characters and the null in four bytes.
  EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::strlen(small), 3u);

  // the library that holds GetTempPath is platform_win32
  HMODULE lib = nullptr;
  // Finds the module from the address of one of its functions. The unchanged-refcount flag takes
  // no reference, so lib needs no FreeLibrary, unlike the handle from LoadLibrary below.
  ASSERT_TRUE(GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(&GetTempPathA), &lib));
  n = GetModuleFileName(lib, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(PathFindFileName(buf)), "libplatform_win32.so");
  EXPECT_EQ(buf[0], '/');
  HMODULE again = LoadLibrary(buf);
  // Loading a library that is already present gives the same handle, but with a reference that has
  // to be released.
  EXPECT_EQ(again, lib);
  EXPECT_TRUE(FreeLibrary(again));
  HMODULE math = LoadLibrary("libm.so.6");
  ASSERT_NE(math, nullptr);
  auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(math, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(GetProcAddress(math, "no_such_function"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  FreeLibrary(math);
  // an address inside the library names it too; a made-up handle names nothing
  n = GetModuleFileName(reinterpret_cast<HMODULE>(&GetTempPathA), buf, sizeof buf);
  EXPECT_EQ(std::string(PathFindFileName(buf)), "libplatform_win32.so");
  // A static variable lies in the program's own image, so its address names the executable. The
  // stack variable below lies in no module, so the lookup returns 0.
  static int inProgram = 0;
  n = GetModuleFileName(reinterpret_cast<HMODULE>(&inProgram), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), self);
  int local = 0;
  EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(&local), buf, sizeof buf), 0u);
  EXPECT_EQ(LoadLibrary("/nonexistent/lib.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

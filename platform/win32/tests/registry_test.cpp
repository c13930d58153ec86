/*
 * Exercises the registry calls against hive files that hold one root key each as text. The fixture
 * makes a fresh folder for each test, points the library at it through an environment variable and
 * removes it afterwards. Some tests write through the API and inspect the file, while others write
 * the file by hand and read it through the API. A second process, registry_tool, inherits the
 * variable and so works on the same files; it shows what reached the disk, how concurrent writers
 * behave and what message a damaged file produces.
 */
#include <gtest/gtest.h>
#include <win32/registry.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <climits>
#include <unistd.h>

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/registry_test_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // Set before the test body makes its first registry call, and inherited by the processes that
    // Run starts.
    setenv("SELVANE_REGISTRY_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string HivePath(const char* hive = "HKEY_CURRENT_USER") const { return dir_ + "/" + hive + ".reg"; }
  // A file that cannot be opened reads as an empty string, so a missing hive shows up as a failed
  // comparison.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces the whole file. The temporary stream is destroyed at the end of the statement, so the
  // text is flushed and closed before the next call reads it.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Finds the helper program in the build folder if the variable names one, otherwise beside the
  // running test: /b/tests/registry_test gives /b/tests/registry_tool.
  static std::string Tool() {
    const char* build = std::getenv("SELVANE_BUILD_DIR");
    if (build) return std::string(build) + "/tests/registry_tool";
    char self[PATH_MAX] = {};
    // readlink adds no terminating null; the zeroed array and the byte held back supply it.
    readlink("/proc/self/exe", self, sizeof self - 1);
    std::string s = self;
    return s.substr(0, s.rfind('/')) + "/registry_tool";
  }
  // Runs a command and returns its standard output and error.
  static std::string Run(const std::string& command, int* status = nullptr) {
    std::string out;
    // The redirect comes after the whole command, so for a group in parentheses it captures the
    // errors of every part.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    // pclose waits for the command to end and returns its wait status, where 0 means a normal exit
    // with code 0. A command that could not be started reports -1.
    int rc = p ? pclose(p) : -1;
    if (status) *status = rc;
    return out;
  }

  std::string dir_;
};

// Opens the key or creates it, and leaves closing it to the caller. It uses EXPECT because ASSERT
// returns without a value and cannot stand in a function that returns one; after a failure the
// test goes on.
HKEY Create(HKEY root, const char* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  return key;
}

// Turns a failed query or a wrong type into a marker text, so that comparing with the expected
// string fails and shows which of the two happened.
std::string QueryString(HKEY key, const char* name) {
  char buf[256] = {};
  DWORD type = 0, size = sizeof buf;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return "<none>";
  return type == REG_SZ ? std::string(buf) : "<type " + std::to_string(type) + ">";
}

DWORD QueryDword(HKEY key, const char* name) {
  // The starting value differs from all the numbers the tests store, so a query that writes
  // nothing cannot pass by accident.
  DWORD v = 0xDEADBEEF, type = 0, size = 4;
  EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS) << name;
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  return v;
}

}  // namespace

TEST_F(Registry, ValuesSurviveARestartInTheExportFormat) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Selvane\\Selvane");
  // Holds a backslash and quotes, which the file has to escape: one backslash becomes two and a
  // quote becomes backslash and quote.
  const char text[] = "C:\\Files \"quoted\"";
  DWORD count = 10;
  const BYTE blob[] = {0x00, 0xff, 0x10};
  // The literal adds its own null after the written one, so sizeof is 9 and the list ends in the
  // double null that REG_MULTI_SZ needs.
  const char multi[] = "one\0two\0";
  // A line break would split a quoted value over two lines of the file, so this checks that it
  // still comes back as the byte 0a.
  const char lines[] = "a\nb";
  ASSERT_EQ(RegSetValueEx(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&count), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "Lines", 0, REG_SZ, reinterpret_cast<const BYTE*>(lines), sizeof lines), ERROR_SUCCESS);
  // A null name addresses the key's default value, which the file writes as @. The size 5 counts
  // the terminating null.
  ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("dflt"), 5), ERROR_SUCCESS);
  RegCloseKey(key);
  HKEY empty = Create(HKEY_CURRENT_USER, "Software\\Selvane\\Empty");
  RegCloseKey(empty);

  // The file is read with no flush call in between, so the changes must be on disk by the time the
  // keys are closed.
  std::string file = Read(HivePath());
  EXPECT_EQ(file.rfind("REGEDIT4\n", 0), 0u) << file;
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Path\"=\"C:\\\\Files \\\"quoted\\\"\"\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Count\"=dword:0000000a\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Blob\"=hex:00,ff,10\n"), std::string::npos) << file;
  EXPECT_NE(file.find("@=\"dflt\"\n"), std::string::npos) << file;
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Selvane\\Empty]"), std::string::npos) << file;

  // a new process reads every value back exactly
  const std::string tool = Tool() + " get 'Software\\Selvane\\Selvane' ";
  EXPECT_EQ(Run(tool + "Path"), "type 1: 43 3a 5c 46 69 6c 65 73 20 22 71 75 6f 74 65 64 22 00\n");
  // The name was stored as Count, so this also checks that lookup ignores case. The number 10
  // comes back in little-endian byte order.
  EXPECT_EQ(Run(tool + "count"), "type 4: 0a 00 00 00\n");
  EXPECT_EQ(Run(tool + "Blob"), "type 3: 00 ff 10\n");
  EXPECT_EQ(Run(tool + "Multi"), "type 7: 6f 6e 65 00 74 77 6f 00 00\n");
  EXPECT_EQ(Run(tool + "Lines"), "type 1: 61 0a 62 00\n");
  // The shell passes '' as an empty argument, which selects the default value just as a null name
  // does.
  EXPECT_EQ(Run(tool + "''"), "type 1: 64 66 6c 74 00\n");
  // The key without values was saved too: opening it succeeds and the query fails with 2,
  // ERROR_FILE_NOT_FOUND. A lost key would print "open failed" instead.
  EXPECT_EQ(Run(Tool() + " get 'Software\\Selvane\\Empty' x"), "query failed 2\n");
}

// Covers forms that the library's own output above does not show: a byte order mark, CRLF line
// ends, a comment, a root name in lower case, spaces around the equals sign, a dword of two digits
// and hex data continued on a second line.
TEST_F(Registry, HandWrittenFileIsReadAsItStands) {
  Write(HivePath("HKEY_CLASSES_ROOT"),
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "\r\n"
        "; written by hand\r\n"
        "[HKEY_CLASSES_ROOT\\.htm]\r\n"
        "@=\"htmlfile\"\r\n"
        "\r\n"
        "[hkey_classes_root\\htmlfile\\shell\\open\\command]\r\n"
        "@=\"/usr/bin/browser \\\"%1\\\"\"\r\n"
        "\"Flags\" = dword:1F\r\n"
        "\"Data\"=hex:01,02,\\\r\n"
        "  03\r\n"
        "\"List\"=hex(7):61,00,62,00,00\r\n"
        "\"Gone\"=\"x\"\r\n"
        "\"Gone\"=-\r\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, ".HTM", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(key, ""), "htmlfile");
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(key, nullptr), "/usr/bin/browser \"%1\"");
  EXPECT_EQ(QueryDword(key, "flags"), 0x1Fu);
  BYTE data[8];
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegQueryValueEx(key, "Data", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  // Three bytes show that the backslash at the line end joined the continuation line to the first.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "\x01\x02\x03");
  // The previous query left 3 in size. Without the reset the 5 bytes of List would not fit the
  // stated capacity.
  size = sizeof data;
  ASSERT_EQ(RegQueryValueEx(key, "List", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(size, 5u);
  // A dash after the equals sign deletes the value, here the one set on the line before it.
  EXPECT_EQ(RegQueryValueEx(key, "Gone", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(Registry, TwoProcessesWritingAtOnceKeepBoth) {
  // The two processes use different prefixes, so no name is written twice and a missing one means
  // a lost update.
  const std::string a = Tool() + " fill 'Software\\Race' A 60";
  const std::string b = Tool() + " fill 'Software\\Race' B 60";
  int status = -1;
  // Waits for each job by itself, because a plain wait returns 0 even when a job failed. The exit
  // leaves the subshell with 1, which reaches status.
  std::string out = Run("(" + a + " & " + b + " & wait %1 || exit 1; wait %2 || exit 1)", &status);
  ASSERT_EQ(status, 0) << out;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  // Two processes times 60 values. A writer that saved a stale copy of the hive would drop values
  // of the other and lower the count.
  EXPECT_EQ(values, 120u);
  // Samples the indexes 0, 7, 14 and so on up to 56 from both writers.
  for (int i = 0; i < 60; i += 7) {
    EXPECT_EQ(QueryDword(key, ("A" + std::to_string(i)).c_str()), static_cast<DWORD>(i));
    EXPECT_EQ(QueryDword(key, ("B" + std::to_string(i)).c_str()), static_cast<DWORD>(i));
  }
  RegCloseKey(key);
}

TEST_F(Registry, DamagedFileIsReportedAndNeverOverwritten) {
  // One kind of damage per row, with the line that must be named, counted from 1. In order: no
  // header, a value before any key, a bad hex digit, an unclosed string, an unclosed bracket, a
  // key of another root, a dword of nine digits, and a line that is neither key nor value.
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"[HKEY_CURRENT_USER\\Software]\n\"A\"=\"1\"\n", "line 1"},
      {"REGEDIT4\n\"A\"=dword:00000001\n", "line 2"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"A\"=hex:0g\n", "line 3"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"A\"=\"open\n", "line 3"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\n", "line 2"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", "line 2"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"A\"=dword:123456789\n", "line 3"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Software]\nrubbish\n", "line 3"},
  };
  for (const Case& c : cases) {
    Write(HivePath(), c.text);
    // another process gets a clear message naming the file and the line
    std::string out = Run(Tool() + " get Software A");
    // The tool itself prints just the open failure and its code, so the path and the line number
    // must come from the library.
    EXPECT_NE(out.find(HivePath()), std::string::npos) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    // 1015 is the number behind ERROR_REGISTRY_CORRUPT.
    EXPECT_NE(out.find("open failed 1015"), std::string::npos) << out;
    // The tool prints nothing when creating the key fails, so this word also has to come from the
    // library.
    out = Run(Tool() + " fill Software A 1");
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT) << c.text;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_REGISTRY_CORRUPT);
    DWORD v = 1;
    EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "A", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              ERROR_REGISTRY_CORRUPT);
    // After the refused writes of both processes the file must still match byte for byte, so that
    // its content can be repaired by hand.
    EXPECT_EQ(Read(HivePath()), c.text);
  }
  // the other hives are unaffected
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Fine");
  EXPECT_NE(key, nullptr);
  RegCloseKey(key);
}

TEST_F(Registry, CallsReturnTheSystemsCodes) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Creates the missing parents on the way, which is why Software\Codes already exists for the
  // next call, in whatever case it is spelled.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Codes\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\CODES", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nothing", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(key, "Nothing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key, "Nothing"), ERROR_FILE_NOT_FOUND);

  const char text[] = "twelve chars";
  ASSERT_EQ(RegSetValueEx(key, "Zeta", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  DWORD v = 3;
  ASSERT_EQ(RegSetValueEx(key, "Alpha", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  char small[4];
  DWORD type = 0, size = sizeof small;
  // The value takes 13 bytes with its null and the buffer has 4. The call fails but still stores
  // the needed size.
  EXPECT_EQ(RegQueryValueEx(key, "zeta", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  size = 0;
  // With no data buffer the call just asks for the size, and succeeds although size was 0.
  EXPECT_EQ(RegQueryValueEx(key, "zeta", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof text);

  // values enumerate in the order they were set, keys in name order
  char name[16];
  DWORD chars = sizeof name;
  // On input chars is the capacity including the null, on output the length without it: 16 goes in
  // and 4 comes back. It must be set again before each call.
  ASSERT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Zeta");
  EXPECT_EQ(chars, 4u);
  chars = 3;
  // Alpha needs 6 characters with its null, so a capacity of 3 is refused.
  EXPECT_EQ(RegEnumValue(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  chars = sizeof name;
  EXPECT_EQ(RegEnumValue(key, 2, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(Create(key, "b"));
  RegCloseKey(Create(key, "A"));
  // The order ignores case. Comparing plain bytes would put Sub before b.
  const char* expected[] = {"A", "b", "Sub"};
  for (DWORD i = 0; i < 3; ++i) {
    chars = sizeof name;
    ASSERT_EQ(RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, expected[i]);
  }
  chars = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // a key with sub-keys is only deleted as a tree
  RegCloseKey(Create(key, "Sub\\Deeper"));
  HKEY sub = nullptr;
  ASSERT_EQ(RegOpenKeyEx(key, "Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
  // Sub still contains Deeper, so the plain delete is refused and both keys remain.
  EXPECT_EQ(RegDeleteKey(key, "Sub"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(key, "Sub\\Deeper"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(key, "Sub\\Deeper"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(Create(key, "Sub\\Deeper\\Deepest"));
  EXPECT_EQ(RegDeleteTree(key, "Sub"), ERROR_SUCCESS);
  // The handle was opened before the tree was deleted. It can still be closed, but a query through
  // it reports the deletion.
  EXPECT_EQ(RegQueryValueEx(sub, "x", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  RegCloseKey(sub);
  EXPECT_EQ(RegDeleteTree(key, nullptr), ERROR_SUCCESS);  // empties the key itself
  // Starts at nonzero counts so that the zeros below must have been written by the call.
  DWORD subKeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys + values, 0u);
  // names the hive text cannot hold are refused instead of damaging the file
  HKEY bad = nullptr;
  EXPECT_EQ(RegCreateKeyEx(key, "two\nlines", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, "two\nlines", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The handle was closed just above, and a second close must be reported as an error.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

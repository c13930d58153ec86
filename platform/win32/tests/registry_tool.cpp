// A second process for the registry tests:
//   registry_tool get <sub key> <name>        prints the value of HKEY_CURRENT_USER\<sub key>
//   registry_tool fill <sub key> <prefix> <n> sets <prefix>0..<prefix>n-1 to their index
#include <win32/registry.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Returns 0 on success, 1 when a registry call fails and 2 for wrong arguments. The get command
// prints its failures to standard output, where the tests compare them; fill gives just the exit
// code.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "get") == 0) {
    HKEY key;
    LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, argv[2], 0, KEY_READ, &key);
    // The comma expression prints first and then yields 1 as the exit code.
    if (rc != ERROR_SUCCESS) return std::printf("open failed %ld\n", static_cast<long>(rc)), 1;
    BYTE data[1024];
    // Goes in as the capacity and comes back as the number of bytes stored, which bounds the print
    // loop.
    DWORD type = 0, size = sizeof data;
    rc = RegQueryValueEx(key, argv[3], nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::printf("query failed %ld\n", static_cast<long>(rc)), 1;
    std::printf("type %u:", static_cast<unsigned>(type));
    for (DWORD i = 0; i < size; ++i) std::printf(" %02x", data[i]);
    std::printf("\n");
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "fill") == 0) {
    HKEY key;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return 1;
    int n = std::atoi(argv[4]);
    // Saves one value per call, so two processes running at once can interleave their updates.
    for (int i = 0; i < n; ++i) {
      std::string name = argv[3] + std::to_string(i);
      DWORD value = static_cast<DWORD>(i);
      if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) != ERROR_SUCCESS)
        return 1;
    }
    RegCloseKey(key);
    return 0;
  }
  std::fprintf(stderr, "usage: registry_tool get <key> <name> | fill <key> <prefix> <count>\n");
  return 2;
}

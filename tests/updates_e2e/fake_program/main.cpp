// Stands in for the installed program in the updater tests: prints the "version" file that
// lies beside its own executable.
#include <filesystem>
#include <fstream>
#include <iostream>

int main() {
  auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::ifstream in(dir / "version");
  std::cout << in.rdbuf();
  return in ? 0 : 1;
}

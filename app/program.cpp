// The program's entry.
#include <cstdio>

int main() {
  std::fputs("Quillmar has no window yet: its desktop shell is not built.\n", stderr);
  return 0;
}

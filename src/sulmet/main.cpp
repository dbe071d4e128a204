// sulmet is not part of this build yet: refuse to run rather than pretend.
#include <cstdio>

int main() {
  std::fputs("sulmet: this converter is not available in this build\n", stderr);
  return 2;
}

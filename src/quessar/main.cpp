// quessar is not part of this build yet: refuse to run rather than pretend.
#include <cstdio>

int main() {
  std::fputs("quessar: this converter is not available in this build\n", stderr);
  return 2;
}

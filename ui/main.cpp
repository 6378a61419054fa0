#include <cstdio>

int main() {
    std::puts("窗口尚未完成。");
    return 0;
}

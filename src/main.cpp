#include <cstdio>

int main() {
    std::puts("Tallyhorn");
    return 0;
}

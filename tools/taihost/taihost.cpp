// Placeholder test host: replaced when the entry points land.
#include <cstdio>
int main() { std::puts("taihost: not built yet"); return 0; }

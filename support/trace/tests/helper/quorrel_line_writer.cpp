// Writes numbered lines through a component of its own into a trace file:
//   quorrel_line_writer <file> <tag> <count>
#include <cstdlib>

#include "quorrel/Quorrel.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int component = QuorrelRegister(argv[2]);
    QuorrelLevel(component, 1);
    QuorrelOutput(component, argv[1]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) QuorrelInfo(component, 1, "%s line %d", argv[2], i);
    return 0;
}

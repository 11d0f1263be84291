// A registered component with its settings and the functions traced in it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/types.h"

namespace quorrel {

struct FunctionRecord {
    std::string name;
    int index = 0;
    DWORD thread = 0;
    int calls = 0;
    int leaves = 0;
    std::int64_t summedTicks = 0;
};

class Component {
public:
    Component(std::string name, int index) : name_(std::move(name)), index_(index) {}

    const std::string& name() const { return name_; }
    int index() const { return index_; }

    int level = 0;
    std::string output;

    // The record of this function in this thread, made on first use.
    FunctionRecord& record(const char* function, DWORD thread);
    FunctionRecord* recordAt(int index);
    const std::vector<FunctionRecord>& records() const { return records_; }

private:
    std::string name_;
    int index_;
    std::vector<FunctionRecord> records_;
    // Function name and thread, joined by a NUL, to the record's index.
    std::unordered_map<std::string, int> byNameAndThread_;
};

}  // namespace quorrel

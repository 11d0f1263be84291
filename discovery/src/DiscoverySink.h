// What a discovery run reports to the object that owns it. Called on the
// run's own threads; an implementation only hands the report on.
#pragma once

#include <string>

#include "platform/types.h"

class DiscoverySink {
public:
    virtual void deviceFound(const std::string& mac) = 0;
    virtual void finished() = 0;
    virtual void error(LONG code) = 0;
    virtual ~DiscoverySink() = default;
};

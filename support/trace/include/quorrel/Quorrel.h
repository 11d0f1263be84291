// Quorrel: per-component diagnostic tracing.
//
// Components are registered by name and addressed by index; each has a level
// and an output ("stdout", a file path, or empty for the debug output only),
// read per user from "Software\Quorrel\<component>". Every line goes to the
// debug output; kept lines are copied to the component's output as well.
#pragma once

#if defined(QUORREL_BUILDING)
#define QUORREL_API __attribute__((visibility("default")))
#else
#define QUORREL_API
#endif

#include <string>

extern "C" {

QUORREL_API int QuorrelRegister(const char* name);
QUORREL_API int QuorrelOutput(int component, const char* output);
QUORREL_API int QuorrelLevel(int component, int level);
QUORREL_API int QuorrelClear(int component);
QUORREL_API int QuorrelEnter(int component, int level, const char* function);
QUORREL_API int QuorrelLeave(int component, int level, int function);
QUORREL_API int QuorrelInfo(int component, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
QUORREL_API int QuorrelError(int component, const char* format, ...) __attribute__((format(printf, 2, 3)));
QUORREL_API int QuorrelStack(int count, char* buffer, int bufferSize);
QUORREL_API int QuorrelStatistics();
QUORREL_API int QuorrelTime(int component);

QUORREL_API void traceInfo(const char* text);
QUORREL_API void traceError(const char* text);
QUORREL_API void initLogging(const char* output);

// Forms for callers that hand texts over by reference.
QUORREL_API int QuorrelRegisterA(const char** name);
QUORREL_API int QuorrelOutputA(int component, const char** output);
QUORREL_API int QuorrelEnterA(int component, int level, const char** function);
QUORREL_API int QuorrelErrorA(int component, const char** text);
QUORREL_API int QuorrelInfoA(int component, int level, const char** text);
QUORREL_API int QuorrelStackA(int count, char** buffer, int bufferSize);

}  // extern "C"

// Writes the enter line when made and the leave line (with the time spent)
// when it goes out of scope, both at level 1.
class QUORREL_API CQuorrelAuto {
public:
    CQuorrelAuto(int component, const char* function);
    ~CQuorrelAuto();
    CQuorrelAuto(const CQuorrelAuto&) = delete;
    CQuorrelAuto& operator=(const CQuorrelAuto& other);

private:
    std::string function_;
    int component_;
    int index_;
};

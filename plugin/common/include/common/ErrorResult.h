// How a run-time error crosses a late-bound call, in both directions, for
// the shell and the plug-in alike: as the callee answers it (an HRESULT,
// its description the thread's error information) and as the caller raises
// it again.
#pragma once

#include <string_view>

#include "common/RuntimeError.h"
#include "platform/oleauto.h"

namespace views {

// The HRESULT that carries a run-time error number across a call: the
// runtime's own small numbers as 0x800A0000 + number, an HRESULT as it is.
HRESULT hresultOfError(std::int32_t number);
// The run-time error a failed late-bound call raises in its caller: 438
// for a missing member, the number carried by a runtime failure, the
// HRESULT itself otherwise; the description from the error information.
RuntimeError errorOfHresult(HRESULT h, const EXCEPINFO& exception);
// Inside a catch block: the current error answered as an error result, its
// description and source the thread's error information.
HRESULT resultOfCurrentError(std::u16string_view source) noexcept;

}  // namespace views

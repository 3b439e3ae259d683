// The safety option each interface gets, the two answers built on it, and the HRESULT a failed safety call returns.

#include "platform/activex/object_safety.h"

#include <limits>
#include <string>

#include "platform/base/error.h"

namespace platform::activex {

uint32_t SafetyOptionFor(const platform::com::Guid& riid) {
  using platform::com::GuidToString;
  const std::string id = GuidToString(riid);
  if (id.empty()) return 0;
  if (id == GuidToString(platform::com::IID_IDispatch)) return INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  if (id == GuidToString(platform::com::IID_IPersistStorage) || id == GuidToString(platform::com::IID_IPersistStream) ||
      id == GuidToString(platform::com::IID_IPersistPropertyBag)) {
    return INTERFACESAFE_FOR_UNTRUSTED_DATA;
  }
  return 0;
}

void AnswerGetInterfaceSafetyOptions(const platform::com::Guid& riid, uint32_t& supported_options,
                                     uint32_t& enabled_options, DataOptionAnswer data_answer) {
  supported_options = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  const uint32_t option = SafetyOptionFor(riid);
  if (option == 0) throw kv::Error(platform::com::E_NOINTERFACE, "No such interface supported");
  if (option == INTERFACESAFE_FOR_UNTRUSTED_DATA && data_answer == DataOptionAnswer::kAddToHostValue) {
    enabled_options |= option;
  } else {
    enabled_options = option;
  }
}

void AnswerSetInterfaceSafetyOptions(const platform::com::Guid& riid, uint32_t options_set_mask,
                                     uint32_t enabled_options) {
  const uint32_t option = SafetyOptionFor(riid);
  if (option == 0) throw kv::Error(platform::com::E_NOINTERFACE, "No such interface supported");
  // Asking for both options on one interface, or for none, is refused.
  if ((options_set_mask & enabled_options) != option) throw kv::Error(platform::com::E_FAIL, "Unspecified error");
}

platform::com::HRESULT CallForHResult(const std::function<void()>& call) {
  try {
    call();
    return platform::com::S_OK;
  } catch (const kv::Error& e) {
    // HRESULT failures are negative 32-bit values; they may arrive as their unsigned spelling too.
    int64_t n = e.number();
    if (n > std::numeric_limits<int32_t>::max() && n <= std::numeric_limits<uint32_t>::max()) {
      n -= int64_t{1} << 32;
    }
    if (n < 0 && n >= std::numeric_limits<int32_t>::min()) return static_cast<platform::com::HRESULT>(n);
    return platform::com::E_FAIL;
  }
}

}  // namespace platform::activex

// The control's answers to the host's IObjectSafety questions.

#include "platform/activex/object_safety.h"
#include "platform/com/guid.h"
#include "sync_control/brintavel_ctl.h"

namespace brintavel {

void BrintavelCtl::GetInterfaceSafetyOptions(const platform::com::Guid& riid, uint32_t& supported_options,
                                             uint32_t& enabled_options) {
  // Unlike the download control, the sync sets the enabled options to the data option alone for a persistence
  // interface, whatever its host passed in: its hosts have always read that answer, so it must stay.
  platform::activex::AnswerGetInterfaceSafetyOptions(riid, supported_options, enabled_options,
                                                     platform::activex::DataOptionAnswer::kSet);
}

void BrintavelCtl::SetInterfaceSafetyOptions(const platform::com::Guid& riid, uint32_t options_set_mask,
                                             uint32_t enabled_options) {
  platform::activex::AnswerSetInterfaceSafetyOptions(riid, options_set_mask, enabled_options);
}

}  // namespace brintavel

// How the safety declaration's operations report a failure to their caller: as the platform's result codes.

#include "platform/activex/object_safety.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"

namespace platform::activex {
namespace {

class SafeControl : public IObjectSafety {
 public:
  void GetInterfaceSafetyOptions(const platform::com::Guid& riid, uint32_t& supported, uint32_t& enabled) override {
    supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    if (riid != platform::com::IID_IDispatch) throw kv::Error(platform::com::E_NOINTERFACE, "No such interface");
    enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  }
  void SetInterfaceSafetyOptions(const platform::com::Guid&, uint32_t, uint32_t) override {
    throw kv::Error(0x80004005LL, "Unspecified error");  // the unsigned spelling of E_FAIL
  }
};

TEST(ObjectSafetyTest, ErrorsReachACallerAsHResults) {
  SafeControl control;
  uint32_t supported = 0;
  uint32_t enabled = 99;
  EXPECT_EQ(CallForHResult([&] { control.GetInterfaceSafetyOptions(platform::com::Guid{}, supported, enabled); }),
            platform::com::E_NOINTERFACE);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 99u);
  EXPECT_EQ(
      CallForHResult([&] { control.GetInterfaceSafetyOptions(platform::com::IID_IDispatch, supported, enabled); }),
      platform::com::S_OK);
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(CallForHResult([&] { control.SetInterfaceSafetyOptions(platform::com::IID_IDispatch, 3, 3); }),
            platform::com::E_FAIL);
  EXPECT_EQ(CallForHResult([] { throw kv::Error(13, "Type mismatch"); }), platform::com::E_FAIL);
}

TEST(ObjectSafetyTest, APersistenceInterfaceIsAnsweredBySettingOrByAddingTheDataOption) {
  using platform::com::IID_IDispatch;
  using platform::com::IID_IPersistStorage;
  uint32_t supported = 0;
  uint32_t enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  AnswerGetInterfaceSafetyOptions(IID_IPersistStorage, supported, enabled, DataOptionAnswer::kSet);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 2u);

  supported = 0;
  enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  AnswerGetInterfaceSafetyOptions(IID_IPersistStorage, supported, enabled, DataOptionAnswer::kAddToHostValue);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 3u);

  // IDispatch is set either way.
  for (const DataOptionAnswer answer : {DataOptionAnswer::kSet, DataOptionAnswer::kAddToHostValue}) {
    enabled = 6;
    AnswerGetInterfaceSafetyOptions(IID_IDispatch, supported, enabled, answer);
    EXPECT_EQ(enabled, 1u);
  }

  // An interface it does not know leaves the host's variable as it was, whichever answer.
  const platform::com::Guid other{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  for (const DataOptionAnswer answer : {DataOptionAnswer::kSet, DataOptionAnswer::kAddToHostValue}) {
    supported = 0;
    enabled = 6;
    EXPECT_EQ(CallForHResult([&] { AnswerGetInterfaceSafetyOptions(other, supported, enabled, answer); }),
              platform::com::E_NOINTERFACE);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 6u);
  }
}

TEST(ObjectSafetyTest, EachInterfaceIsMadeSafeForItsOwnOptionAlone) {
  using platform::com::E_FAIL;
  using platform::com::E_NOINTERFACE;
  using platform::com::S_OK;
  auto set = [](const platform::com::Guid& riid, uint32_t mask, uint32_t options) {
    return CallForHResult([&] { AnswerSetInterfaceSafetyOptions(riid, mask, options); });
  };
  EXPECT_EQ(set(platform::com::IID_IDispatch, 1, 1), S_OK);
  EXPECT_EQ(set(platform::com::IID_IDispatch, 3, 1), S_OK);  // only what mask and options share counts
  EXPECT_EQ(set(platform::com::IID_IDispatch, 3, 3), E_FAIL);
  EXPECT_EQ(set(platform::com::IID_IDispatch, 0, 0), E_FAIL);
  EXPECT_EQ(set(platform::com::IID_IDispatch, 2, 2), E_FAIL);
  EXPECT_EQ(set(platform::com::IID_IPersistPropertyBag, 2, 3), S_OK);
  EXPECT_EQ(set(platform::com::IID_IPersistStream, 1, 1), E_FAIL);
  EXPECT_EQ(set(platform::com::Guid{}, 1, 1), E_NOINTERFACE);
}

}  // namespace
}  // namespace platform::activex

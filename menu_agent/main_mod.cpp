// The agent's module state and its configuration from the environment.

#include "menu_agent/main_mod.h"

#include <cstdlib>

#include "platform/forms/presenter.h"

#ifndef CORVALINK_DEFAULT_SERVER_URL
#define CORVALINK_DEFAULT_SERVER_URL "http://www.kalvor.example/"
#endif
#ifndef CORVALINK_DEFAULT_PORTAL_URL
#define CORVALINK_DEFAULT_PORTAL_URL "http://www.staffmere.example/"
#endif
#ifndef CORVALINK_DEFAULT_PUBLIC_ADDRESS
#define CORVALINK_DEFAULT_PUBLIC_ADDRESS "www.kalvor.example"
#endif
#ifndef CORVALINK_DEFAULT_QUICKBOOKS_URL
#define CORVALINK_DEFAULT_QUICKBOOKS_URL "http://quickbooks.intuit.com/"
#endif
#ifndef CORVALINK_DEFAULT_SUPPORT_EMAIL
#define CORVALINK_DEFAULT_SUPPORT_EMAIL "support@kalvor.example"
#endif
#ifndef CORVALINK_DEFAULT_SUPPORT_PHONE
#define CORVALINK_DEFAULT_SUPPORT_PHONE "1-800-555-0142"
#endif

namespace corvalink {
namespace {

thread_local MainModState t_main_mod;

// The settings' text, their default when unset: each has one, so none is ever absent.
std::string Configured(const kv::Setting& setting) {
  return kv::SettingText(setting).value_or(std::string(setting.defaultText));
}

}  // namespace

// "{1}" stands for the value in use when the help is printed.
const kv::Setting kServerUrlSetting =
    kv::TextSetting("CORVALINK_SERVER_URL", CORVALINK_DEFAULT_SERVER_URL, "base URL of the service's pages (now {1})");
const kv::Setting kPortalUrlSetting =
    kv::TextSetting("CORVALINK_PORTAL_URL", CORVALINK_DEFAULT_PORTAL_URL, "base URL of the employee portal");
const kv::Setting kPublicAddressSetting =
    kv::TextSetting("CORVALINK_PUBLIC_ADDRESS", CORVALINK_DEFAULT_PUBLIC_ADDRESS,
                    "the service's public address named when the company file on record is missing");
const kv::Setting kQuickBooksUrlSetting = kv::TextSetting("CORVALINK_QUICKBOOKS_URL", CORVALINK_DEFAULT_QUICKBOOKS_URL,
                                                          "QuickBooks' web site named when its integration is missing");
const kv::Setting kSupportEmailSetting = kv::TextSetting("CORVALINK_SUPPORT_EMAIL", CORVALINK_DEFAULT_SUPPORT_EMAIL,
                                                         "e-mail address of the \"account not confirmed\" message");
const kv::Setting kSupportPhoneSetting = kv::TextSetting("CORVALINK_SUPPORT_PHONE", CORVALINK_DEFAULT_SUPPORT_PHONE,
                                                         "telephone number of the \"account not confirmed\" message");

MainModState& MainMod() {
  return t_main_mod;
}

void ResetMainMod() {
  t_main_mod = MainModState{};
}

std::string AsBaseUrl(std::string_view url) {
  std::string base(url);
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

Configuration CurrentConfiguration() {
  Configuration config;
  config.serverUrl = AsBaseUrl(Configured(kServerUrlSetting));
  config.portalUrl = AsBaseUrl(Configured(kPortalUrlSetting));
  config.publicAddress = Configured(kPublicAddressSetting);
  config.quickBooksUrl = Configured(kQuickBooksUrlSetting);
  config.supportEmail = Configured(kSupportEmailSetting);
  config.supportPhone = Configured(kSupportPhoneSetting);
  return config;
}

int AgentMsgBox(std::string_view prompt, int buttons) {
  return platform::forms::MsgBox(prompt, buttons, kProgramTitle);
}

}  // namespace corvalink

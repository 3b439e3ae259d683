#pragma once

// The menu agent's module state, its fixed values and its configuration.

#include <string>
#include <string_view>

#include "platform/base/settings.h"

namespace corvalink {

// The agent's subscriber id with QuickBooks; the same GUID names its type library.
inline constexpr char kSubscriberID[] = "{B5492484-1401-4EDA-AF03-62F1627C094A}";
// Application name for every QuickBooks connection and the callback's AppName.
inline constexpr char kAppName[] = "Kalvor";
inline constexpr char kProgID[] = "Corvalink.QBMenuListener";
// Caption of every message box of the agent.
inline constexpr char kProgramTitle[] = "Corvalink";

// The module variables of MainMod: one set per thread (the agent runs one), empty at start, never stored.
struct MainModState {
  std::string ServerURL;      // base URL of the service, ending in "/"
  std::string PortalURL;      // base URL of the employee portal, ending in "/"
  std::string SiteCode;       // the company's site code at the service
  std::string SiteID;         // the company's site id (site key) at the service
  std::string QBFilePath;     // the company file the service has on record; empty when none
  std::string CurrentQBFile;  // the company file open in QuickBooks
  std::string SubscriberID;
};
MainModState& MainMod();
// Back to the empty state of a new process (tests).
void ResetMainMod();

// Values chosen at build time (CMake cache variables of the same names, the settings' defaults) and overridable
// at run time by the environment variables of these names. A missing final "/" of a base URL is added.
extern const kv::Setting kServerUrlSetting;      // base URL of the service's pages (http or https)
extern const kv::Setting kPortalUrlSetting;      // base URL of the employee portal
extern const kv::Setting kPublicAddressSetting;  // the service's public address of the "file not found" message
extern const kv::Setting kQuickBooksUrlSetting;  // QuickBooks' web site, named when its integration is missing
extern const kv::Setting kSupportEmailSetting;   // contact of the "account not confirmed" message
extern const kv::Setting kSupportPhoneSetting;
struct Configuration {
  std::string serverUrl;
  std::string portalUrl;
  std::string publicAddress;
  std::string quickBooksUrl;
  std::string supportEmail;
  std::string supportPhone;
};
// Read afresh on each call.
Configuration CurrentConfiguration();
// The base URL as used: with a final "/" added when it has none.
std::string AsBaseUrl(std::string_view url);

// A message box with the program's title; information icon and OK button unless buttons say otherwise.
int AgentMsgBox(std::string_view prompt, int buttons = 64);

}  // namespace corvalink

#pragma once

// The transport's settings (environment), read at each Navigate; a program that sends requests lists them in its
// help and checks them at its start (platform/base/settings.h).

#include "platform/base/settings.h"

namespace platform::web {

// Connecting, name lookup and TLS handshake included.
inline constexpr kv::Setting kConnectTimeoutSetting{
    "KV_WEB_CONNECT_TIMEOUT_MS",     kv::SettingKind::kWholeNumber, "milliseconds", 1, 86400000, "30000",
    "time to connect to the service"};
// The transfer is dropped when, once the request goes out, no byte moves either way for this long.
inline constexpr kv::Setting kStallTimeoutSetting{"KV_WEB_STALL_TIMEOUT_MS",
                                                  kv::SettingKind::kWholeNumber,
                                                  "milliseconds",
                                                  1,
                                                  86400000,
                                                  "120000",
                                                  "time without a byte from the service"};
// The whole request, however the bytes trickle.
inline constexpr kv::Setting kRequestTimeoutSetting{"KV_WEB_REQUEST_TIMEOUT_MS",
                                                    kv::SettingKind::kWholeNumber,
                                                    "milliseconds",
                                                    1,
                                                    86400000,
                                                    "600000",
                                                    "time for a whole request to the service"};
// An answer larger than this ends its request unread (64 MiB by default).
inline constexpr kv::Setting kMaxAnswerBytesSetting{
    "KV_WEB_MAX_ANSWER_BYTES",      kv::SettingKind::kWholeNumber, "bytes", 1, 17179869184.0, "67108864",
    "largest answer of the service"};
// A CA bundle to trust besides the system's store (test servers only); certificates are always verified.
inline constexpr kv::Setting kCaFileSetting =
    kv::TextSetting("KV_WEB_CA_FILE", "", "a further CA file to check https services' certificates with");

inline constexpr const kv::Setting* kTransportSettings[] = {
    &kConnectTimeoutSetting, &kStallTimeoutSetting, &kRequestTimeoutSetting, &kMaxAnswerBytesSetting, &kCaFileSetting};

}  // namespace platform::web

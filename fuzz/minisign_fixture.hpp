// The test key of tests/e2e/keys and a real signature it made (minisign -S) over package_bytes().
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillmere::fuzz {

// The signed message, the key and the signature form one matching set: changing a byte here, even
// the final newline, means signing again.
inline constexpr std::string_view kPackage = "MZ quillmere fuzz package\n";

// The span covers 26 bytes, newline included and terminating NUL left out, and stays valid because
// it views static storage.
inline std::span<const std::uint8_t> package_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(kPackage.data()), kPackage.size()};
}

inline constexpr std::string_view kPublicKeyFile =
    "untrusted comment: minisign public key 2356EEE1E5875A13\n"
    "RWQTWofl4e5WIwm8rmU3jUSKdYN+FpjaQKOllbGvQ8P8jkA7khyJRO9S\n";

// Base64 of the whole kPublicKeyFile text, comment line and newlines included, so both must change
// together.
inline constexpr std::string_view kPublicKeyBase64 =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjM1NkVFRTFFNTg3NUExMwpSV1FUV29mbDRlNVdJ"
    "d204cm1VM2pVU0tkWU4rRnBqYVFLT2xsYkd2UThQOGprQTdraHlKUk85Uwo=";

// The last line also signs the trusted comment, so that text cannot be edited alone.
inline constexpr std::string_view kSignatureFile =
    "untrusted comment: signature from minisign secret key\n"
    "RUQTWofl4e5WI9RrjTaZfBWc/xVbAS+IqJg+y0pSDxpM3WUB474Dzeypc6DWL4dGw/G3SJivhPd4Xj4onPh+R7PVLq141c"
    "kd6AQ=\n"
    "trusted comment: quillmere fuzz package\n"
    "O7PgZTcy5uPnpkjyubpC9CYbDte3BihwsIzDZ4+zh40IqAX9CU46qdUscTQZDho0hayMDKDDlMs9+Dcs84xlBg==\n";

}  // namespace quillmere::fuzz

// The configuration section, the running build's target and the endpoint templates, and what the
// updater refuses to be created from.
#include "tray_base/updater/config.hpp"

#include <gtest/gtest.h>

#include "tray_base/updater/endpoint.hpp"
#include "tray_base/updater/target.hpp"
#include "tray_base/updater/updater.hpp"

namespace quillmere::tray_base::updater {
namespace {

using nlohmann::ordered_json;

TEST(UpdaterConfig, ReadsTheSectionAsTheProgramShipsIt) {
  const auto config = parse_updater_config(ordered_json::parse(R"({
    "endpoints": ["https://a.example/latest.json", "https://b.example/latest.json"],
    "pubkey": "cHVia2V5",
    "windows": {"installMode": "passive"}
  })"));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->endpoints, (std::vector<std::string>{"https://a.example/latest.json",
                                                         "https://b.example/latest.json"}));
  // The key is kept as the text given; parsing does not decode it.
  EXPECT_EQ(config->pubkey, "cHVia2V5");
  EXPECT_EQ(config->install_mode, InstallMode::Passive);
  EXPECT_TRUE(config->installer_args.empty());
  // The text names none of the four switches, and a switch that is left out must be off.
  EXPECT_FALSE(config->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(config->dangerous_accept_invalid_certs);
  EXPECT_FALSE(config->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(config->install_unmarked_build);
}

TEST(UpdaterConfig, ReadsInstallModesArgumentsAndSwitchesInBothSpellings) {
  // A raw string, so both backslashes reach the JSON parser, which reads them as one. The expected
  // argument below is an ordinary literal and also holds a single backslash.
  const auto camel = parse_updater_config(ordered_json::parse(R"({
    "endpoints": [], "pubkey": "",
    "windows": {"installMode": "quiet", "installerArgs": ["/D=C:\\x", "-v"]},
    "dangerousInsecureTransportProtocol": true,
    "dangerousAcceptInvalidCerts": true,
    "dangerousAcceptInvalidHostnames": true,
    "installUnmarkedBuild": true
  })"));
  ASSERT_TRUE(camel) << camel.error();
  EXPECT_EQ(camel->install_mode, InstallMode::Quiet);
  EXPECT_EQ(camel->installer_args, (std::vector<std::string>{"/D=C:\\x", "-v"}));
  EXPECT_TRUE(camel->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(camel->dangerous_accept_invalid_certs);
  EXPECT_TRUE(camel->dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(camel->install_unmarked_build);

  // Leaves out the endpoints as well, which parsing accepts as an empty list; it is creating an
  // updater that refuses one.
  const auto hyphenated = parse_updater_config(ordered_json::parse(R"({
    "pubkey": "", "windows": {"installMode": "basicUi"},
    "dangerous-insecure-transport-protocol": true,
    "dangerous-accept-invalid-certs": false,
    "dangerous-accept-invalid-hostnames": true
  })"));
  ASSERT_TRUE(hyphenated) << hyphenated.error();
  EXPECT_TRUE(hyphenated->endpoints.empty());
  EXPECT_EQ(hyphenated->install_mode, InstallMode::BasicUi);
  EXPECT_TRUE(hyphenated->dangerous_insecure_transport_protocol);
  // The switch is present but false, so its value counts and not the mere presence of the name.
  EXPECT_FALSE(hyphenated->dangerous_accept_invalid_certs);
  EXPECT_TRUE(hyphenated->dangerous_accept_invalid_hostnames);
}

TEST(UpdaterConfig, RefusesValuesOfTheWrongKind) {
  // Every text is valid JSON, so the refusal comes from reading the section and not from parsing.
  // The second one shows that the key, unlike the endpoints, may not be left out. The others put a
  // wrong kind of value, or an unknown install mode, in one place each.
  for (const char* text : {
           R"([])",
           R"({"endpoints": ["https://a.example"]})",
           R"({"endpoints": "https://a.example", "pubkey": ""})",
           R"({"endpoints": [1], "pubkey": ""})",
           R"({"pubkey": "", "windows": {"installMode": "silent"}})",
           R"({"pubkey": "", "windows": {"installerArgs": "/S"}})",
           R"({"pubkey": "", "windows": []})",
           R"({"pubkey": "", "dangerous-accept-invalid-certs": "yes"})",
       }) {
    const auto config = parse_updater_config(ordered_json::parse(text));
    ASSERT_FALSE(config) << text;
    // The shared prefix tells a reader of the message which part of the configuration to look at.
    EXPECT_TRUE(config.error().starts_with("updater configuration: ")) << config.error();
  }
}

TEST(UpdaterTarget, NamesTheBuildAndItsPlatformKeys) {
  const auto windows = make_target("windows", "x86_64", "NSS");
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->bundle_type, "nsis");
  // The order matters: the key with the bundle type comes first, the one for the platform alone
  // after it.
  EXPECT_EQ(platform_keys(*windows),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  const auto linux_deb = make_target("linux", "aarch64", "DEB");
  ASSERT_TRUE(linux_deb);
  EXPECT_EQ(platform_keys(*linux_deb),
            (std::vector<std::string>{"linux-aarch64-deb", "linux-aarch64"}));

  // Markers are matched exactly, case included, so "nss" is as unknown as an empty one. An unknown
  // marker gives "unknown" and not an error.
  const std::pair<const char*, const char*> markers[] = {
      {"DEB", "deb"},  {"RPM", "rpm"},     {"APP", "appimage"}, {"MSI", "msi"},
      {"NSS", "nsis"}, {"UNK", "unknown"}, {"", "unknown"},     {"nss", "unknown"}};
  for (const auto& [marker, kind] : markers) EXPECT_EQ(bundle_type_from_marker(marker), kind);

  // The other two arguments are valid here, so the message can only be about the system; the next
  // check does the same for the architecture.
  EXPECT_EQ(make_target("haiku", "x86_64", "NSS").error(),
            "Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
  EXPECT_EQ(make_target("linux", "riscv64", "DEB").error(),
            "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or "
            "`aarch64`.");
#if defined(__linux__) && defined(__x86_64__)
  // Compiled only where the expected names below hold. The marker "UNK" still makes a target, so a
  // build without a known bundle type can name its platform.
  const auto running = running_target("UNK");
  ASSERT_TRUE(running);
  EXPECT_EQ(running->os, "linux");
  EXPECT_EQ(running->arch, "x86_64");
#endif
}

TEST(UpdaterEndpoint, ReplacesLiteralAndPercentEncodedVariables) {
  // In the order version, system, architecture, bundle type; {{target}} stands for the system
  // alone, here "windows".
  const EndpointVariables vars{"2.0.6", "windows", "x86_64", "nsis"};
  // The third case mixes both spellings in one address and has variables in the query too. The
  // last has none and must come back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"https://r.example/{{target}}/{{arch}}/{{current_version}}",
       "https://r.example/windows/x86_64/2.0.6"},
      {"https://r.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://r.example/windows/x86_64/2.0.6"},
      {"https://r.example/"
       "{{target}}-%7B%7Bbundle_type%7D%7D?v={{current_version}}&k={{bundle_type}}",
       "https://r.example/windows-nsis?v=2.0.6&k=nsis"},
      {"https://r.example/releases/latest/download/latest.json",
       "https://r.example/releases/latest/download/latest.json"},
  };
  for (const auto& [endpoint, expected] : cases) {
    const auto url = expand_endpoint(endpoint, vars);
    ASSERT_TRUE(url) << endpoint << ": " << url.error();
    EXPECT_EQ(*url, expected);
  }
  // Braces of an unknown variable stay, and make the text no URL.
  EXPECT_FALSE(expand_endpoint("https://r.example/{{version}}.json", vars));
  // Has no scheme, and neither has the relative path below, so both are refused even though they
  // hold no variables.
  EXPECT_FALSE(expand_endpoint("not a url", vars));
  EXPECT_FALSE(expand_endpoint("/relative/latest.json", vars));
}

TEST(UpdaterCreate, RefusesNoEndpointsAndPlainHttpUnlessAllowed) {
  const Target target{"windows", "x86_64", "nsis"};
  UpdaterConfig config;
  // A default configuration parses and exists without endpoints, so this is where the empty list
  // is caught.
  EXPECT_EQ(Updater::create(config, "2.0.6", {}, target, {}).error(),
            "Updater does not have any endpoints set.");

  // One plain http endpoint is enough to refuse the whole list, although the first one is https.
  config.endpoints = {"https://a.example/latest.json", "http://b.example/{{target}}.json"};
  const auto refused = Updater::create(config, "2.0.6", {}, target, {});
  ASSERT_FALSE(refused);
  // The message quotes the endpoint as it was configured, with its variable not yet replaced.
  EXPECT_NE(refused.error().find("http://b.example/{{target}}.json"), std::string::npos);

  config.dangerous_insecure_transport_protocol = true;
  // Transport is allowed by now, so the leading "v" is the only thing left to refuse; the next
  // call differs in nothing else.
  const auto allowed = Updater::create(config, "v2.0.6", {}, target, {});
  EXPECT_FALSE(allowed) << "the running version must be a plain semantic version";
  const auto created = Updater::create(config, "2.0.6", {}, target, {});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->current_version(), "2.0.6");
}

TEST(UpdaterCreate, FromTheCompiledInContext) {
  shell::Context context;
  context.version = "2.0.6";
  // The bundle type follows from this marker and not from the system the test runs on, so "nsis"
  // is expected on Linux too.
  context.installer_kind = "NSS";
  context.plugins = ordered_json::parse(R"({"updater": {
    "endpoints": ["https://r.example/latest.json"], "pubkey": "cHVia2V5",
    "windows": {"installMode": "passive"}}})");
  const auto updater = updater_from_context(context, {"quillmere"}, {});
  ASSERT_TRUE(updater) << updater.error();
  EXPECT_EQ(updater->target().bundle_type, "nsis");

  // Changes the endpoints alone, to show that the refusal from Updater::create comes through with
  // its wording intact.
  context.plugins["updater"]["endpoints"] = ordered_json::array();
  EXPECT_EQ(updater_from_context(context, {}, {}).error(),
            "Updater does not have any endpoints set.");
  // With no updater section at all there is nothing to read, and that must be a failure rather
  // than an updater with defaults.
  context.plugins = ordered_json::object();
  EXPECT_FALSE(updater_from_context(context, {}, {}));
}

}  // namespace
}  // namespace quillmere::tray_base::updater

#include "window_shell/context.hpp"

#include <brotli/decode.h>
#include <algorithm>

namespace quillmere::shell {

namespace {

std::expected<std::string, std::string> decompress(std::span<const std::uint8_t> in) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("brotli: out of memory");
  std::string out;
  const std::uint8_t* next_in = in.data();
  std::size_t avail_in = in.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[4096];
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail("brotli: corrupt embedded asset");
  return out;
}

}  // namespace

std::expected<AssetResponse, std::string> serve_asset(const Context& context,
                                                      std::string_view path) {
  if (auto query = path.find_first_of("?#"); query != std::string_view::npos) {
    path = path.substr(0, query);
  }
  const auto find = [&](std::string_view wanted) {
    return std::ranges::find_if(context.assets,
                                [&](const EmbeddedAsset& a) { return a.path == wanted; });
  };
  auto it = find(path);
  if (it == context.assets.end()) it = find("/" + context.entry_page);
  if (it == context.assets.end()) return fail("no entry page embedded");
  auto body = decompress(it->brotli);
  if (!body) return std::unexpected(body.error());
  return AssetResponse{it->mime, std::move(*body)};
}

bool command_allowed(const Context& context, std::string_view window_label, bool served_by_app,
                     std::string_view command) {
  return std::ranges::any_of(context.capabilities, [&](const Capability& c) {
    return (served_by_app || !c.local_only) &&
           std::ranges::find(c.windows, window_label) != c.windows.end() &&
           std::ranges::find(c.commands, command) != c.commands.end();
  });
}

}  // namespace quillmere::shell

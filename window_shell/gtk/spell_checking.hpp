// Which languages the engine's spell checker uses: the user's, as the locale names them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillmere::shell::gtk {

// From the locale's language names, most preferred first ("de_DE.UTF-8", "de_DE", "de", "C"),
// the dictionary names ("de_DE") that `has_dictionary` knows, each once; without any, "en_US"
// when it has a dictionary, else none. An unknown language only earns a warning from the engine.
std::vector<std::string> spell_checking_languages(
    const std::vector<std::string>& locale_names,
    const std::function<bool(const std::string&)>& has_dictionary);

}  // namespace quillmere::shell::gtk

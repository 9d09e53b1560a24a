#include "spell_checking.hpp"

#include <enchant.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "webview_parts.hpp"
#include "window_shell/log.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::shell::gtk {

std::vector<std::string> spell_checking_languages(
    const std::vector<std::string>& locale_names,
    const std::function<bool(const std::string&)>& has_dictionary) {
  std::vector<std::string> languages;
  for (const auto& name : locale_names) {
    // "language_TERRITORY.codeset@modifier": the dictionaries go by the first two.
    std::string language = name.substr(0, name.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") continue;
    if (std::ranges::find(languages, language) != languages.end()) continue;
    if (has_dictionary(language)) languages.push_back(std::move(language));
  }
  if (languages.empty() && has_dictionary("en_US")) languages.push_back("en_US");
  return languages;
}

namespace {

// Shared by the probe's hand-back and the web view's load watch; both on the main thread.
struct SpellingChoice {
  explicit SpellingChoice(WebKitWebContext* c)
      : context(static_cast<WebKitWebContext*>(g_object_ref(c))) {}
  ~SpellingChoice() { g_object_unref(context); }
  SpellingChoice(const SpellingChoice&) = delete;
  SpellingChoice& operator=(const SpellingChoice&) = delete;

  WebKitWebContext* context;
  std::vector<std::string> languages;
  bool probed = false;
  bool page_loaded = false;
  bool applied = false;
};

using ChoicePtr = std::shared_ptr<SpellingChoice>;

// Once the dictionaries are known and a web page has loaded, whichever comes last.
void apply_when_ready(SpellingChoice& choice) {
  if (!choice.probed || !choice.page_loaded || std::exchange(choice.applied, true)) return;
  if (choice.languages.empty()) {
    log_error("shell", "spell checking", "no dictionary for the user's languages");
    return;
  }
  std::vector<const gchar*> list;
  for (const auto& language : choice.languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(choice.context, list.data());
  webkit_web_context_set_spell_checking_enabled(choice.context, TRUE);
}

gboolean on_probed(gpointer data) {
  std::unique_ptr<ChoicePtr> choice(static_cast<ChoicePtr*>(data));
  (*choice)->probed = true;
  apply_when_ready(**choice);
  return G_SOURCE_REMOVE;
}

// The program's own pages (the loading page, an error page) take no typing.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const gchar* uri = webkit_web_view_get_uri(web_view);
  if (!uri || (!g_str_has_prefix(uri, "http://") && !g_str_has_prefix(uri, "https://"))) return;
  auto& choice = **static_cast<ChoicePtr*>(data);
  choice.page_loaded = true;
  apply_when_ready(choice);
  g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(&on_load_changed),
                                       data);
}

}  // namespace

void enable_spell_checking(WebKitWebContext* context, WebKitWebView* web_view) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  auto choice = std::make_shared<SpellingChoice>(context);
  // Loading the dictionaries holds the main thread for tens of milliseconds, which the web
  // process needs at start: they wait for the first web page, before which nobody types.
  g_signal_connect_data(
      web_view, "load-changed", G_CALLBACK(on_load_changed), new ChoicePtr(choice),
      [](gpointer data, GClosure*) { delete static_cast<ChoicePtr*>(data); }, GConnectFlags{});
  // Looking for dictionaries loads enchant's providers: done beside the main thread and handed
  // back to it.
  auto probe = [handback = new ChoicePtr(choice), names = std::move(names)] {
    // The engine checks through enchant too, so it finds the same dictionaries.
    EnchantBroker* broker = enchant_broker_init();
    (*handback)->languages = spell_checking_languages(names, [broker](const std::string& language) {
      return broker && enchant_broker_dict_exists(broker, language.c_str()) != 0;
    });
    if (broker) enchant_broker_free(broker);
    g_idle_add(&on_probed, handback);
  };
  if (!spawn_detached("spell-probe", probe)) probe();  // no thread: on this one, as before
}

}  // namespace quillmere::shell::gtk

// The application record: which web app this build hosts.
#pragma once

#include <string>

namespace quillmere {

struct WebAppConfig {
  std::string title;      // product name: window title, tray texts, dialog titles
  std::string start_url;  // absolute URL of the hosted web app
};

}  // namespace quillmere

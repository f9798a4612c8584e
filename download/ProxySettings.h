#pragma once
// The HTTP proxy of the user's settings, as every fetch of the program takes
// it: the downloads, their icons, the site's configuration and pictures.
// One struct and one way to hand it to the component (TzkDownload::SetProxy),
// so no fetch can forget a part of it (the proxy's user and password).
#include <string>

namespace tavrin::download {

struct ProxySettings {
    bool on = false;
    std::string server;
    int port = 0;
    std::string user;      // empty: no Proxy-Authorization
    std::string password;

    bool operator==(const ProxySettings&) const = default;
};

}  // namespace tavrin::download

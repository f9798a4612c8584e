#pragma once
// The demo resource site (site/demo) for a test: tools/demo-site.sh builds
// it into a scratch folder and nginx serves it on 127.0.0.1 and a free port
// until the object goes. The constructor returns once the site answers; it
// throws std::runtime_error with the script's output when it does not (nginx
// missing, the port taken three times in a row).
//
// What the site holds (start page, files, page-command links, the member
// cookie, the redirecting download links, the feedback endpoint) is
// described in site/README.md.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/ScratchFolder.h"

namespace tavrin::testsupport {

class DemoSite {
public:
    DemoSite();
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:PORT/", the value of the program's [Site] Address.
    std::string Address() const;
    // Address() joined to `path` ("files/a.jar" or "/files/a.jar").
    std::string Url(std::string_view path) const;
    // The folder nginx serves, ending in "/" (the files of the pages).
    std::string Root() const { return folder_ / "root/"; }
    // What /Core.php recorded: one query string per request, in order.
    std::string FeedbackLog() const;
    std::string FeedbackLogPath() const { return folder_ / "logs/feedback.log"; }
    // Every request nginx served (its combined log format).
    std::string AccessLog() const;

private:
    ScratchFolder folder_;
    std::uint16_t port_ = 0;
};

}  // namespace tavrin::testsupport

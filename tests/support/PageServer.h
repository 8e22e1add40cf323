#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <map>

namespace aurel::test {

// A service on 127.0.0.1 that serves fixed pages: a request for a path of `pages` (the
// target as sent, query included) gets its body with 200, any other request a small
// HTML page with 404.
class PageServer {
public:
    std::map<QByteArray, QByteArray> pages;
    LoopbackHttpServer http{[this](const HttpRequest& request, QTcpSocket* socket) {
        const auto page = pages.find(request.target);
        if (page == pages.end())
            LoopbackHttpServer::respond(socket, 404, "Not Found", "<html>404</html>", "text/html");
        else
            LoopbackHttpServer::respond(socket, 200, "OK", page->second, "application/octet-stream");
    }};
};

} // namespace aurel::test

// What the web download tests under Wine share: the loopback server that
// tests/support/with_http_server.sh runs beside them (its port and request
// log), the folder it serves, and source files made there by the tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"

namespace qiv::test {

// A Unix path of the environment as Wine sees it (Z:\...).
inline Text WinePathOf(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value) return Text();
    Text path = u"Z:" + FromUtf8(value);
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    return path;
}

inline Text ServerPort() {
    const char* port = std::getenv("QIV_HTTP_PORT");
    return port ? FromUtf8(port) : Text();
}

// The folder the server serves, with a trailing backslash.
inline Text ServedFolder() { return WinePathOf("QIV_DOWNLOAD_ROOT") + u"\\"; }

inline Text ServedUrl(const Text& name) { return u"http://127.0.0.1:" + ServerPort() + u"/" + name; }

// A port of this machine where nothing listens.
inline Text ClosedUrl(const Text& name) { return u"http://127.0.0.1:1/" + name; }

// `size` bytes that differ from one file to the next, written to the
// served folder under `name`.
inline std::string MakeServedFile(const Text& name, size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = static_cast<uint32_t>(size) * 2654435761u + static_cast<uint32_t>(name.size());
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    WriteAll(ServedFolder() + name, bytes);
    return bytes;
}

// The server's request log lines that name `path` ("/plain.bin").
inline std::vector<std::string> ServerLogFor(const std::string& path) {
    std::vector<std::string> lines;
    const std::string log = ReadAll(WinePathOf("QIV_HTTP_LOG"));
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, path.size() + 1, path + " ") == 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The whole request log.
inline std::string ServerLog() { return ReadAll(WinePathOf("QIV_HTTP_LOG")); }

}  // namespace qiv::test

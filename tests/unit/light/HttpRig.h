/*
 * Binds a free loopback port, serves it from a thread of its own, and answers GET and POST
 * requests from a table of handlers keyed by path. A request is copied into a plain record, logged
 * under the mutex and then handed to its handler outside the lock, so a test can read the log or
 * add handlers while the server runs. Requests for unregistered paths are logged too and get a
 * 404. The log and the table are shared between the test's thread and the serving side, and one
 * mutex guards both.
 */
#pragma once
// A small HTTP server on 127.0.0.1 (a free port) for the light engine's tests:
// it serves canned answers (any status, headers and raw bytes), remembers
// every request with its headers, and stops when it goes out of scope.
#include <httplib.h>

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {

struct HttpSeen {
    std::string method;
    std::string path;
    std::string query; // raw, without "?"
    std::string body;
    std::multimap<std::string, std::string> headers;

    // Names are compared without regard to case. Of several matches the first in the map's order
    // is returned; an absent header gives an empty string, so HasHeader is needed to tell absent
    // from empty.
    std::string Header(const std::string& name) const
    {
        for (const auto& [key, value] : headers)
            if (strcasecmp(key.c_str(), name.c_str()) == 0)
                return value;
        return {};
    }
    bool HasHeader(const std::string& name) const
    {
        for (const auto& entry : headers)
            if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
                return true;
        return false;
    }
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0; // held back before the answer (a slow server)
};

class HttpRig {
public:
    using Handler = std::function<HttpAnswer(const HttpSeen&)>;

    HttpRig()
    {
        const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            HttpSeen seen{req.method, req.path, rawQuery(req.target), req.body, {}};
            for (const auto& [key, value] : req.headers)
                seen.headers.emplace(key, value);
            // Copied out under the lock and called after it is released: a slow handler holds
            // nobody up, and one that calls Seen does not deadlock on the mutex.
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(seen);
                const auto it = handlers_.find(req.path);
                if (it != handlers_.end())
                    handler = it->second;
            }
            if (!handler) {
                res.status = 404;
                res.set_content("not here", "text/plain");
                return;
            }
            const HttpAnswer answer = handler(seen);
            if (answer.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
            res.status = answer.status;
            for (const auto& [name, value] : answer.headers)
                res.set_header(name, value);
            // Content is left unset only when body and type are both empty; an empty body with the
            // default type still goes out as a page.
            if (!answer.body.empty() || !answer.contentType.empty())
                res.set_content(answer.body, answer.contentType);
        };
        server_.Get(".*", serve);
        server_.Post(".*", serve);
        // Bound before the thread starts, so Port() and Url() are valid as soon as the constructor
        // returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~HttpRig()
    {
        // Stopped first, because the join waits for listen_after_bind to return; destroying a
        // thread not yet joined would end the program.
        server_.stop();
        thread_.join();
    }

    HttpRig(const HttpRig&) = delete;
    HttpRig& operator=(const HttpRig&) = delete;

    // A second handler for a path replaces the first. The path is matched exactly and without the
    // query.
    void Handle(const std::string& path, Handler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[path] = std::move(handler);
    }
    void Page(const std::string& path, const std::string& html,
              const std::string& contentType = "text/html; charset=utf-8")
    {
        Handle(path, [html, contentType](const HttpSeen&) { return HttpAnswer{200, html, contentType, {}, 0}; });
    }

    int Port() const { return port_; }
    QString Url(const QString& pathAndQuery, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        // The path goes in last, so an escape such as %20 in it is not taken for a place marker.
        return QStringLiteral("http://%1:%2%3").arg(host).arg(port_).arg(pathAndQuery);
    }

    // Returns a copy, which stays as it is while later requests are logged.
    std::vector<HttpSeen> Seen() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<HttpSeen> Seen(const std::string& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<HttpSeen> out;
        for (const HttpSeen& s : seen_)
            if (s.path == path)
                out.push_back(s);
        return out;
    }
    int Hits(const std::string& path) const { return int(Seen(path).size()); }

private:
    static std::string rawQuery(const std::string& target)
    {
        // "/a?x=1" gives "x=1"; a target without "?" and one that ends in it both give an empty
        // string.
        const auto at = target.find('?');
        return at == std::string::npos ? std::string() : target.substr(at + 1);
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<HttpSeen> seen_;
};

} // namespace kv::test

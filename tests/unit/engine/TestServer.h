/*
 * Answers GET and POST requests through handlers that a test registers by path, with a 404 for
 * paths that have none. One lambda does the serving: it records the request, looks up the handler
 * and turns its Reply into the response. It runs on the server's threads while the test registers
 * handlers and reads the record from its own, so mutex_ guards both handlers_ and seen_. Handlers
 * can be added or replaced while the server runs.
 */
#pragma once
// A small HTTP server on 127.0.0.1 (a free port) that serves the pages of one
// test and remembers every request it got. It stops when it goes out of scope.
#include <httplib.h>

#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string query; // the raw query, without "?"
    std::string body;
    std::string cookie;  // the Cookie header
    std::string referer; // the Referer header
};

class TestServer {
public:
    struct Reply {
        using Headers = std::vector<std::pair<std::string, std::string>>;
        // The defaults let Reply{html} stand for a 200 HTML page; Redirect spells out all four
        // arguments.
        Reply(std::string b, std::string type = "text/html; charset=utf-8", Headers h = {}, int s = 200)
            : body(std::move(b)), contentType(std::move(type)), headers(std::move(h)), status(s)
        {
        }
        std::string body;
        std::string contentType;
        Headers headers;
        int status;
    };
    using Handler = std::function<Reply(const SeenRequest&)>;

    TestServer()
    {
        const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            SeenRequest seen{req.method,
                             req.path,
                             rawQuery(req.target),
                             req.body,
                             req.get_header_value("Cookie"),
                             req.get_header_value("Referer")};
            // The handler is copied under the lock and called after its release. A slow handler
            // then doesn't hold up other requests, and one that calls Seen or Handle doesn't
            // deadlock on the non-recursive mutex.
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before the lookup, so requests answered with 404 count in Seen and Hits
                // too.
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
            const Reply reply = handler(seen);
            for (const auto& [name, value] : reply.headers)
                res.set_header(name, value);
            res.set_content(reply.body, reply.contentType);
            res.status = reply.status;
        };
        server_.Get(".*", serve);
        server_.Post(".*", serve);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: requests queue until the loop runs.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~TestServer()
    {
        server_.stop();
        // The loop's thread uses the members, and destroying a std::thread that is still joinable
        // ends the program, so it is joined first.
        thread_.join();
    }

    // The serving lambdas hold this, so the object must stay at its address.
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    void Handle(const std::string& path, Handler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[path] = std::move(handler);
    }
    void Page(const std::string& path, const std::string& html)
    {
        Handle(path, [html](const SeenRequest&) { return Reply{html}; });
    }
    // A 302 to `location`.
    void Redirect(const std::string& path, const std::string& location)
    {
        Handle(path, [location](const SeenRequest&) { return Reply{"", "text/plain", {{"Location", location}}, 302}; });
    }

    int Port() const { return port_; }
    QString Url(const QString& pathAndQuery) const
    {
        // The path goes in last, so percent escapes in it, such as %41, are not taken for places
        // to fill.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
    }

    // Returns a copy, which the caller can walk while new requests arrive.
    std::vector<SeenRequest> Seen() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Paths are compared without their query: /login?name=x counts under /login.
    int Hits(const std::string& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const SeenRequest& r : seen_)
            n += r.path == path ? 1 : 0;
        return n;
    }

private:
    static std::string rawQuery(const std::string& target)
    {
        // Cuts at the first question mark, so /a?b=1?c gives b=1?c.
        const auto at = target.find('?');
        return at == std::string::npos ? std::string() : target.substr(at + 1);
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<SeenRequest> seen_;
};

} // namespace kv::test

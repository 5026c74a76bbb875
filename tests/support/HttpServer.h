#pragma once
// The tests' own HTTP server: on 127.0.0.1 at a port the system picks, so any
// number of tests can run side by side. It answers from handlers or fixed
// replies (any status, headers and raw bytes, late or cut off), remembers
// every request with its headers, and stops when it goes out of scope.
#include <httplib.h>

#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kv::test {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, by name in any case; empty when absent.
inline const std::string* FindHeader(const HttpHeaders& headers, const std::string& name)
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return &value;
    return nullptr;
}

// A request as the server got it.
struct Request {
    std::string method;
    std::string path;
    std::string target; // path and query as on the request line
    std::string query;  // raw, without "?"
    std::string body;
    HttpHeaders headers;

    std::string Header(const std::string& name) const
    {
        const std::string* value = FindHeader(headers, name);
        return value ? *value : std::string();
    }
    bool HasHeader(const std::string& name) const { return FindHeader(headers, name) != nullptr; }
};

// Aggregate-initialised by the tests from the front: every member has a
// default, so they name only what they need.
struct Reply {
    int status = 200;
    std::string body{};
    // Sent as the Content-Type unless `headers` hold one; empty: none.
    std::string contentType = "text/html; charset=utf-8";
    HttpHeaders headers{};
    int delayMs = 0; // held back before the answer (a slow server)
    // Only the first half of the body, all of it promised, then the
    // connection dropped: a page cut off in the middle.
    bool cut = false;

    std::string Header(const std::string& name) const
    {
        const std::string* value = FindHeader(headers, name);
        return value ? *value : std::string();
    }
};

class HttpServer {
public:
    using Handler = std::function<Reply(const Request&)>;

    HttpServer()
    {
        const auto serve = [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); };
        server_.Get(".*", serve);
        server_.Post(".*", serve);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: requests queue until the loop runs.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~HttpServer()
    {
        server_.stop();
        thread_.join();
    }

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // By request target ("/a?b=1") or, failing that, by path ("/a").
    void Handle(const std::string& pathOrTarget, Handler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[pathOrTarget] = std::move(handler);
    }
    void Add(const std::string& pathOrTarget, Reply reply)
    {
        Handle(pathOrTarget, [reply = std::move(reply)](const Request&) { return reply; });
    }
    void Page(const std::string& path, const std::string& html,
              const std::string& contentType = "text/html; charset=utf-8")
    {
        Add(path, Reply{200, html, contentType, {}, 0, false});
    }
    // A 302 to `location`.
    void Redirect(const std::string& path, const std::string& location)
    {
        Add(path, Reply{302, "", "text/plain", {{"Location", location}}, 0, false});
    }
    // These replies and nothing else; whatever else is asked for gets a 404.
    void Serve(const std::map<std::string, Reply>& replies)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_.clear();
        for (const auto& [target, reply] : replies)
            handlers_[target] = [reply](const Request&) { return reply; };
    }

    int Port() const { return port_; }
    QString Url(const QString& pathAndQuery, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(port_).arg(pathAndQuery);
    }
    QString Url(const std::string& target) const { return Url(QString::fromStdString(target)); }
    QString Url(const char* target) const { return Url(QString::fromUtf8(target)); }

    std::vector<Request> Seen() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<Request> Seen(const std::string& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Request> out;
        std::copy_if(seen_.begin(), seen_.end(), std::back_inserter(out),
                     [&path](const Request& r) { return r.path == path; });
        return out;
    }
    int Hits(const std::string& path) const { return int(Seen(path).size()); }
    // Everything seen since the last call.
    std::vector<Request> TakeSeen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(seen_, {});
    }

private:
    void Answer(const httplib::Request& req, httplib::Response& res)
    {
        Request seen{req.method, req.path, req.target, {}, req.body, {}};
        const auto mark = req.target.find('?');
        if (mark != std::string::npos)
            seen.query = req.target.substr(mark + 1);
        for (const auto& [key, value] : req.headers)
            seen.headers.emplace_back(key, value);
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(seen);
            auto it = handlers_.find(req.target);
            if (it == handlers_.end())
                it = handlers_.find(req.path);
            if (it != handlers_.end())
                handler = it->second;
        }
        if (!handler) {
            res.status = 404;
            res.set_content("<html><head><title>none</title></head><body>not here</body></html>",
                            "text/html; charset=utf-8");
            return;
        }
        const Reply reply = handler(seen);
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        res.status = reply.status;
        std::string type = reply.contentType;
        for (const auto& [name, value] : reply.headers) {
            if (strcasecmp(name.c_str(), "Content-Type") == 0)
                type = value;
            else
                res.headers.emplace(name, value);
        }
        if (reply.cut) {
            auto half = std::make_shared<std::string>(reply.body.substr(0, reply.body.size() / 2));
            res.set_content_provider(reply.body.size(), type.empty() ? "text/html" : type,
                                     [half](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset >= half->size())
                                             return false;
                                         sink.write(half->data() + offset, std::min(length, half->size() - offset));
                                         return true;
                                     });
        } else if (!type.empty()) {
            res.set_content(reply.body, type);
        } else {
            res.body = reply.body;
        }
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<Request> seen_;
};

// A port on 127.0.0.1 where every connection is refused: bound but never
// listening, so no test beside this one can take it while it lives (a port
// closed after a look could be anybody's a moment later).
class RefusingPort {
public:
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), size) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) == 0)
            port_ = ntohs(at.sin_port);
    }
    ~RefusingPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be had.
    quint16 Port() const { return port_; }

private:
    int fd_;
    quint16 port_ = 0;
};

} // namespace kv::test

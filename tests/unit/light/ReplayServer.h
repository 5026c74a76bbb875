#pragma once
// Serves answers captured once to every browser that asks, byte for byte, on
// 127.0.0.1 (a free port), and remembers what each request carried. Both
// engines meet the same answers, so any difference in what they complete or
// send is theirs.
#include <httplib.h>

#include <QString>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv::test {

// One answer as it was captured: status, the headers that shape the page
// (Content-Type, Location, Set-Cookie, Refresh…) and the body's bytes.
struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sends only the first half of the body, promising all of it, and then
    // drops the connection: a page cut off in the middle.
    bool cut = false;

    std::string Header(const std::string& name) const
    {
        for (const auto& [key, value] : headers) {
            if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// What a browser sent, as far as it shapes what the server does.
struct Sent {
    std::string method;
    std::string target; // path and query as on the request line
    std::string contentType;
    std::string body;
    std::string cookie;
    std::string host;
};

class ReplayServer {
public:
    ReplayServer()
    {
        const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            Answer answer;
            bool known = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sent_.push_back({req.method, req.target, req.get_header_value("Content-Type"), req.body,
                                 req.get_header_value("Cookie"), req.get_header_value("Host")});
                const auto it = answers_.find(req.target);
                known = it != answers_.end();
                if (known)
                    answer = it->second;
            }
            if (!known) {
                res.status = 404;
                res.set_content("<html><head><title>none</title></head><body>not captured</body></html>",
                                "text/html; charset=utf-8");
                return;
            }
            res.status = answer.status;
            std::string type;
            for (const auto& [name, value] : answer.headers) {
                if (QString::fromStdString(name).compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0)
                    type = value;
                else
                    res.headers.emplace(name, value);
            }
            if (answer.cut) {
                auto sent = std::make_shared<std::string>(answer.body.substr(0, answer.body.size() / 2));
                res.set_content_provider(answer.body.size(), type.empty() ? "text/html" : type,
                                         [sent](size_t offset, size_t length, httplib::DataSink& sink) {
                                             if (offset >= sent->size())
                                                 return false;
                                             sink.write(sent->data() + offset, std::min(length, sent->size() - offset));
                                             return true;
                                         });
            } else if (!type.empty()) {
                res.set_content(answer.body, type);
            } else {
                res.body = answer.body;
            }
        };
        server_.Get(".*", serve);
        server_.Post(".*", serve);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: requests queue until the loop runs.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~ReplayServer()
    {
        server_.stop();
        thread_.join();
    }

    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    // The answers by request target; whatever else is asked for gets a 404.
    void Serve(std::map<std::string, Answer> answers)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_ = std::move(answers);
    }
    void Add(const std::string& target, Answer answer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[target] = std::move(answer);
    }

    int Port() const { return port_; }
    QString Url(const std::string& target) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(target);
    }

    // Everything sent since the last call.
    std::vector<Sent> TakeSent()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(sent_, {});
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Sent> sent_;
};

} // namespace kv::test

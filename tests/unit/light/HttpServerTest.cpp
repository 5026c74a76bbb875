// The tests' own HTTP server and refusing port: what the engines' tests take
// for granted of them.
#include "HttpServer.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

using kv::test::HttpServer;
using kv::test::RefusingPort;
using kv::test::Reply;
using kv::test::Request;

// A port that refuses stays refused: nobody beside the test can listen on it
// while the test holds it.
TEST(RefusingPortTest, RefusesConnectionsAndCannotBeTaken)
{
    const RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    httplib::Client client("127.0.0.1", refusing.Port());
    client.set_connection_timeout(2, 0);
    const httplib::Result res = client.Get("/");
    EXPECT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::Connection);

    QTcpServer other;
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, refusing.Port()));
}

// A reply by the request's whole target before one by its path; fixed
// replies served as they are, a Content-Type among their headers before the
// default, none when they name none; what was asked kept with its headers.
TEST(HttpServerTest, AnswersByTargetThenPathAndKeepsWhatWasAsked)
{
    HttpServer server;
    server.Page("/page", "by path");
    server.Add("/page?one=1", Reply{200, "by target", "text/plain"});
    server.Add("/typed", Reply{201, "typed", "text/html", {{"Content-Type", "application/json"}, {"X-Extra", "1"}}});
    server.Add("/bare", Reply{200, "bare", ""});
    server.Handle("/echo", [](const Request& r) { return Reply{200, r.method + " " + r.query + " " + r.body}; });

    httplib::Client client("127.0.0.1", server.Port());
    const struct {
        const char* target;
        int status;
        const char* body;
        const char* type; // nullptr: none of the reply's
    } cases[] = {
        {"/page", 200, "by path", "text/html; charset=utf-8"},
        {"/page?one=1", 200, "by target", "text/plain"},
        {"/page?two=2", 200, "by path", "text/html; charset=utf-8"},
        {"/typed", 201, "typed", "application/json"},
        {"/bare", 200, "bare", nullptr},
        {"/echo?a=1", 200, "GET a=1 ", "text/html; charset=utf-8"},
        {"/nowhere", 404, nullptr, "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        const httplib::Result res = client.Get(c.target);
        ASSERT_TRUE(res) << c.target;
        EXPECT_EQ(res->status, c.status) << c.target;
        if (c.body) {
            EXPECT_EQ(res->body, c.body) << c.target;
        }
        if (c.type) {
            EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.target;
        } else {
            // None of the reply's own; the HTTP library may name one of its own.
            EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), std::string::npos) << c.target;
        }
    }
    EXPECT_EQ(client.Get("/typed")->get_header_value("X-Extra"), "1");

    const httplib::Result posted =
        client.Post("/echo?b=2", httplib::Headers{{"X-Mine", "yes"}}, "x=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "POST b=2 x=1");
    const std::vector<Request> echo = server.Seen("/echo");
    ASSERT_EQ(echo.size(), 2u);
    EXPECT_EQ(echo[1].target, "/echo?b=2");
    EXPECT_EQ(echo[1].Header("x-mine"), "yes");
    EXPECT_EQ(echo[1].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(echo[0].HasHeader("X-Mine"));
    EXPECT_EQ(server.Hits("/page"), 3);

    // Everything asked for since the last look, then nothing; a new set of
    // replies in place of all the others.
    EXPECT_EQ(server.TakeSeen().size(), size_t(std::size(cases)) + 2);
    EXPECT_TRUE(server.TakeSeen().empty());
    server.Serve({{"/only", Reply{200, "only"}}});
    EXPECT_EQ(client.Get("/page")->status, 404);
    EXPECT_EQ(client.Get("/only")->body, "only");
}

// A cut reply promises the whole body and sends half of it.
TEST(HttpServerTest, CutReplyEndsHalfWay)
{
    HttpServer server;
    Reply cut{200, std::string(4000, 'x')};
    cut.cut = true;
    server.Add("/cut", cut);
    httplib::Client client("127.0.0.1", server.Port());
    std::string got;
    const httplib::Result res = client.Get("/cut", [&](const char* data, size_t size) {
        got.append(data, size);
        return true;
    });
    EXPECT_FALSE(res && res->status == 200 && got.size() == 4000) << "the whole body arrived";
    EXPECT_EQ(got.size(), 2000u);
}

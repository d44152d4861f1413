// What a page in a browser needs of the service: CORS for the origins it was given (and none
// for any other), preflight requests, and HTTPS with a certificate.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "matchmaker_fixture.h"
#include "raw_connection.h"

namespace {

// The value of a header in a raw answer, or "" when it has none.
std::string header(const std::string& answer, const std::string& name) {
    // Starting the search at a line break keeps the name from matching the tail of a longer
    // header. The match is case-sensitive.
    const size_t at = answer.find("\r\n" + name + ": ");
    // A match after the blank line belongs to the body and does not count.
    if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
    // The 4 is the line break before the name and the colon and space after it: for "Vary" the
    // value starts 8 bytes after the match.
    const size_t from = at + name.size() + 4;
    return answer.substr(from, answer.find("\r\n", from) - from);
}

// An empty answer gives an empty line, so a failed connection shows up as a wrong status.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// One request with these extra header lines, and the whole answer.
std::string ask(uint16_t port, const std::string& method, const std::string& extra, const std::string& body = "") {
    RawConnection c;
    if (!c.open(port)) return "";
    // Lines in extra must end in CRLF, since Content-Length follows them directly. Connection:
    // close has the service hang up after answering, which lets the read loop below finish without
    // waiting for its timeout.
    c.send(method + " /v1/matches/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string answer, more;
    while (!(more = c.read(5000)).empty()) answer += more;
    return answer;
}

TEST_F(ServiceTest, OnlyTheGivenOriginsGetCorsAndPreflightAnswers) {
    MatchmakerOptions o = options();
    o.allowed_origins = {"https://play.example", "http://127.0.0.1:8080"};
    MatchmakerService& service = start_service(o);
    const std::string body = list_body().dump();
    const std::string json = "Content-Type: application/json\r\n";
    // Refused origins expect a 403 and no CORS header, so the request is turned down by the
    // service itself and not just hidden by the browser. The look-alike starts with an allowed
    // origin, which a comparison by prefix would let in.
    struct Case {
        const char* what;
        std::string method, headers;
        std::string status;       // the status line
        std::string allow_origin;  // Access-Control-Allow-Origin, "" for none
    } cases[] = {
        {"no origin (the game, a tool)", "POST", json, "HTTP/1.1 200 OK", ""},
        {"an allowed origin", "POST", json + "Origin: https://play.example\r\n", "HTTP/1.1 200 OK",
         "https://play.example"},
        {"another allowed origin", "POST", json + "Origin: http://127.0.0.1:8080\r\n", "HTTP/1.1 200 OK",
         "http://127.0.0.1:8080"},
        {"an origin not given", "POST", json + "Origin: https://evil.example\r\n", "HTTP/1.1 403 Forbidden", ""},
        {"an allowed origin's look-alike", "POST", json + "Origin: https://play.example.evil\r\n",
         "HTTP/1.1 403 Forbidden", ""},
        {"the null origin", "POST", json + "Origin: null\r\n", "HTTP/1.1 403 Forbidden", ""},
        {"preflight, allowed",
         "OPTIONS",
         "Origin: https://play.example\r\nAccess-Control-Request-Method: POST\r\n"
         "Access-Control-Request-Headers: content-type\r\n",
         "HTTP/1.1 204 No Content", "https://play.example"},
        {"preflight, an origin not given", "OPTIONS",
         "Origin: https://evil.example\r\nAccess-Control-Request-Method: POST\r\n", "HTTP/1.1 403 Forbidden", ""},
        {"preflight for another method", "OPTIONS",
         "Origin: https://play.example\r\nAccess-Control-Request-Method: DELETE\r\n",
         "HTTP/1.1 405 Method Not Allowed", ""},
        {"OPTIONS with no origin", "OPTIONS", "", "HTTP/1.1 405 Method Not Allowed", ""},
    };
    for (const Case& c : cases) {
        // Preflights carry no body, as in a browser.
        const std::string answer = ask(service.port(), c.method, c.headers, c.method == "POST" ? body : "");
        EXPECT_EQ(status_line(answer), c.status) << c.what << "\n" << answer;
        EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), c.allow_origin) << c.what;
        if (c.status == "HTTP/1.1 204 No Content") {
            EXPECT_EQ(header(answer, "Access-Control-Allow-Methods"), "POST") << c.what;
            EXPECT_EQ(header(answer, "Access-Control-Allow-Headers"), "Content-Type") << c.what;
            EXPECT_EQ(header(answer, "Access-Control-Allow-Credentials"), "") << c.what;
        }
        // The answer depends on who asks, so a cache must not hand one origin's copy to another.
        if (!c.allow_origin.empty()) {
            EXPECT_EQ(header(answer, "Vary"), "Origin") << c.what;
        }
    }

    // With no origin given, every page is refused.
    MatchmakerService& closed = start_service(options());
    // This origin was allowed on the service above, which shows that the list belongs to one
    // service's options.
    EXPECT_EQ(status_line(ask(closed.port(), "POST", json + "Origin: https://play.example\r\n", body)),
              "HTTP/1.1 403 Forbidden");
    // Clients that send no Origin are still served when the list is empty.
    EXPECT_EQ(status_line(ask(closed.port(), "POST", json, body)), "HTTP/1.1 200 OK");
}

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in the folder.
bool make_certificate(const TempDir& dir) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // From here failures are gathered in ok and not returned early, so the frees at the end run on
    // every path; they accept null.
    bool ok = key && cert;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from a minute ago, so a small clock difference does not make it "not yet valid",
        // until an hour from now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name, which is what lets the certificate vouch for
        // itself.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // The client connects to an IP address, so the certificate names it as an IP entry and not
        // as a DNS name.
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        // Signing comes last because the signature covers the fields and the extension. It returns
        // the signature's size, 0 on failure, hence the test for more than 0. The certificate
        // keeps its own copy of the extension, so san is freed here.
        ok = san && X509_add_ext(cert, san, -1) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
        X509_EXTENSION_free(san);
    }
    if (ok) {
        FILE* c = std::fopen(dir.file("cert.pem").c_str(), "w");
        FILE* k = std::fopen(dir.file("key.pem").c_str(), "w");
        // The key is written without a cipher, so no passphrase is needed to load it.
        ok = c && k && PEM_write_X509(c, cert) == 1 &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        // Closing flushes the files, so the service started after this reads them whole.
        if (c) std::fclose(c);
        if (k) std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

TEST_F(ServiceTest, WithACertificateTheServiceSpeaksHttpsOnly) {
    TempDir dir;
    ASSERT_TRUE(make_certificate(dir));
    MatchmakerOptions o = options();
    o.tls_cert_file = dir.file("cert.pem");
    o.tls_key_file = dir.file("key.pem");
    MatchmakerService& service = start_service(o);

    httplib::SSLClient https("127.0.0.1", service.port());
    // Being self-signed, the certificate is its own authority; with verification on, the handshake
    // succeeds only if the service presents this one.
    https.set_ca_cert_path(dir.file("cert.pem").c_str());
    https.enable_server_certificate_verification(true);
    https.set_connection_timeout(5, 0);
    https.set_read_timeout(10, 0);
    auto created = https.Post("/v1/matches/create", create_body("Secure").dump(), "application/json");
    // An empty result means there was no HTTP answer, a failed handshake included, so it is
    // checked before the status is read.
    ASSERT_TRUE(created) << httplib::to_string(created.error());
    EXPECT_EQ(created->status, 200) << created->body;
    auto listed = https.Post("/v1/matches/list", list_body().dump(), "application/json");
    ASSERT_TRUE(listed);
    EXPECT_EQ(Json::parse(listed->body)["matches"][0]["name"], "Secure");

    // Plain HTTP on the same port gets no answer, only a close.
    EXPECT_EQ(Api(service.port()).list(list_body()).status, 0);
    // A client that never finishes its handshake is closed like any slow one.
    RawConnection silent;
    ASSERT_TRUE(silent.open(service.port()));
    EXPECT_TRUE(silent.closed_by_service(15000));

    // A key that does not exist is a clear refusal to start.
    MatchmakerOptions bad = options();
    // The certificate is the good one from above, which leaves the missing key as the reason for
    // the refusal.
    bad.tls_cert_file = dir.file("cert.pem");
    bad.tls_key_file = dir.file("missing.pem");
    MatchmakerService none(bad);
    std::string why;
    // The service is built directly here because start is expected to return false and put the
    // reason in why.
    EXPECT_FALSE(none.start(why));
    EXPECT_NE(why.find("cannot use the TLS certificate"), std::string::npos) << why;
}

}  // namespace

/*
 * Construction does all the setup: it makes the key and certificate, puts them into the TLS
 * configuration and starts listening. A test then registers answers, passes the certificate to its
 * client and asks for addresses built on the chosen port. Each connection goes from accept(),
 * which gathers and logs the request, to respond(), which looks the path up, writes the answer and
 * closes. The routes and the log are shared without a lock, so use them from the thread that runs
 * the event loop.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 for tests of the program's own
// downloads: a certificate made afresh for each server (self-signed, for
// 127.0.0.1 and localhost, trusted only where a test passes it), fixed
// answers per path, and a log of the paths asked for. One request per
// connection. Runs on the test's event loop.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ov::test {

class HttpsTestServer {
public:
    struct Response {
        // Every argument has a default, so {} is an empty 200 and {302, {}, false, "/next"} a
        // redirect to /next.
        Response(int status = 200, QByteArray body = {}, bool withoutLength = false, QByteArray location = {})
            : status(status), body(std::move(body)), withoutLength(withoutLength), location(std::move(location))
        {
        }
        int status;
        QByteArray body;
        // Leave out Content-Length and end the body by closing.
        bool withoutLength;
        // A Location header (for redirects).
        QByteArray location;
    };

    HttpsTestServer()
    {
        // Must come first: the configuration below takes the certificate and key as they are at
        // that moment, and both are null until this returns.
        makeCertificate();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate_);
        tls.setPrivateKey(key_);
        // Clients are not asked for a certificate of their own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] { accept(); });
        // Port 0 lets the system pick a free port, so several servers can run at once; port()
        // reports the one chosen.
        if (!server_.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("the test HTTPS server cannot listen");
    }

    const QSslCertificate& certificate() const { return certificate_; }
    quint16 port() const { return server_.serverPort(); }
    // The path needs its leading slash, since it directly follows the port. It is filled in last,
    // so an escape in it such as %20 is not taken for a placeholder.
    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path); }

    // A second answer for the same path replaces the first. The match is exact, query included:
    // "/a?x=1" does not find "/a".
    void answer(const std::string& path, Response response) { routes_[path] = std::move(response); }
    const std::vector<std::string>& requests() const { return requests_; }

private:
    void accept()
    {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // A request may arrive in several pieces, so the handler collects them here; the
            // buffer lives as long as the handler that holds it.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                // The blank line ends the request's head; until it has come, wait for more.
                if (!request->contains("\r\n\r\n"))
                    return;
                // "GET /path HTTP/1.1"
                const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
                // A first line without a second word gives an empty path, which is still logged.
                const std::string path = words.size() >= 2 ? words[1].toStdString() : std::string();
                requests_.push_back(path);
                request->clear();
                respond(socket, path);
            });
        }
    }

    void respond(QTcpSocket* socket, const std::string& path)
    {
        const auto found = routes_.find(path);
        const Response response = found == routes_.end() ? Response{404, "not here", false, {}} : found->second;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Test\r\nConnection: close\r\n";
        if (!response.withoutLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (!response.location.isEmpty())
            head += "Location: " + response.location + "\r\n";
        head += "Content-Type: application/octet-stream\r\n\r\n";
        socket->write(head);
        socket->write(response.body);
        // Closes only after the bytes written above have been sent; the disconnected signal then
        // deletes the socket.
        socket->disconnectFromHost();
    }

    void makeCertificate()
    {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), &X509_free);
        if (!key || !x509)
            throw std::runtime_error("test certificate: no key");
        // The field counts from zero, so 2 means X.509 version 3, which extensions need.
        X509_set_version(x509.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
        // Valid from an hour ago until a day ahead, so the present lies well inside the period.
        X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509.get()), 24 * 3600);
        X509_set_pubkey(x509.get(), key.get());
        // This points into the certificate itself, so the entry added next changes its subject;
        // the same name as issuer makes it self-issued.
        X509_NAME* name = X509_get_subject_name(x509.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(x509.get(), name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, x509.get(), x509.get(), nullptr, nullptr, 0);
        for (const auto& [id, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                        std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                        std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                        std::pair{NID_ext_key_usage, "serverAuth"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
            if (!extension)
                throw std::runtime_error("test certificate: bad extension");
            // Adds a copy, so the extension made here must still be freed.
            X509_add_ext(x509.get(), extension, -1);
            X509_EXTENSION_free(extension);
        }
        // Signing comes last because the signature covers all the fields set above.
        if (X509_sign(x509.get(), key.get(), EVP_sha256()) == 0)
            throw std::runtime_error("test certificate: signing failed");

        const auto pem = [](auto write) {
            std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
            write(bio.get());
            char* data = nullptr;
            const long size = BIO_get_mem_data(bio.get(), &data);
            // Copies the bytes, which belong to the BIO and go with it on return.
            return QByteArray(data, static_cast<qsizetype>(size));
        };
        certificate_ = QSslCertificate(pem([&](BIO* bio) { PEM_write_bio_X509(bio, x509.get()); }), QSsl::Pem);
        key_ = QSslKey(pem([&](BIO* bio) {
                           PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
                       }),
                       QSsl::Ec, QSsl::Pem);
        if (certificate_.isNull() || key_.isNull())
            throw std::runtime_error("test certificate: Qt cannot read it");
    }

    QSslServer server_;
    QSslCertificate certificate_;
    QSslKey key_;
    std::map<std::string, Response> routes_;
    std::vector<std::string> requests_;
};

} // namespace ov::test

// quillory-sign: makes the maker's key pair and signs an update archive.
//   quillory-sign keygen SECRET_KEY_FILE      writes the secret key (mode 0600), prints the public key
//   quillory-sign sign SECRET_KEY_FILE ARCHIVE writes ARCHIVE.sig beside the archive
#include "update/Signature.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// Exit status 2 marks wrong arguments; fail() returns 1 for anything that goes wrong after
// parsing.
int usage()
{
    std::fprintf(stderr,
        "usage: quillory-sign keygen SECRET_KEY_FILE\n"
        "       quillory-sign sign SECRET_KEY_FILE ARCHIVE\n");
    return 2;
}

int fail(const QString& why)
{
    std::fprintf(stderr, "quillory-sign: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program's own name, so args.at(0) is the command.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args.at(0) == QLatin1String("keygen")) {
        QFile secret(args.at(1));
        // NewOnly refuses an existing file, so keygen never overwrites a secret key; the mode is
        // set before the key is written.
        if (!secret.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(secret.errorString());
        secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const update::KeyPair pair = update::generateKeyPair();
        if (pair.secretKey.isEmpty())
            return fail(QStringLiteral("libsodium could not be initialised"));
        // The trailing newline is harmless: decoded() trims it when sign reads the key back.
        secret.write(pair.secretKey + '\n');
        std::printf("%s\n", pair.publicKey.constData());
        return 0;
    }
    if (args.size() == 3 && args.at(0) == QLatin1String("sign")) {
        QFile secret(args.at(1));
        if (!secret.open(QIODevice::ReadOnly))
            return fail(secret.errorString());
        // The whole key file, newline included, is passed on; signFile rejects anything that is
        // not a secret key.
        const Result<QByteArray> signature = update::signFile(args.at(2), secret.readAll());
        if (!signature)
            return fail(signature.failure().reason);
        QFile out(args.at(2) + QStringLiteral(".sig"));
        // An existing .sig file is replaced; a failed open and a failed write both report the
        // file's error.
        if (!out.open(QIODevice::WriteOnly) || out.write(signature.value() + '\n') < 0)
            return fail(out.errorString());
        return 0;
    }
    return usage();
}

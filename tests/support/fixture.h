#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

namespace garage::testing {

// Each test runs in a fresh, empty working directory, since every data path of the program is
// relative to it.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    QString previous_;
};

// Collects what a stream receives while it lives.
class Capture {
public:
    explicit Capture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
    ~Capture() { stream_.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostream& stream_;
    std::stringstream buffer_;
    std::streambuf* old_;
};

QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);

// Runs one statement on invoice_app.db of the working directory (fixtures and checks only).
void sql(const char* statement);
// The first column of the first row of a query, as text ("" when there is no row).
QString sql_text(const char* query);
long long sql_int(const char* query);

} // namespace garage::testing

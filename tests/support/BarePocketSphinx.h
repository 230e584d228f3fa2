#pragma once

// The plain PocketSphinx decoder as its own tools set it up: the installed US-English model
// found by ps_default_search_args, nothing else changed unless asked. The yardstick for the
// speech package.

#include <QString>
#include <QStringList>

#include <span>

struct ps_decoder_s;
struct cmd_ln_s;

class BarePocketSphinx {
public:
    // searchArguments: option names and values in pairs, e.g. {"-fwdflat", "no"}.
    explicit BarePocketSphinx(const QStringList& searchArguments = {});
    // The search settings of the speech package.
    static QStringList packageSearch()
    {
        return {"-fwdflat", "no", "-bestpath", "no", "-maxhmmpf", "3000", "-wbeam", "1e-20"};
    }
    // Those the package had before it chose its beams by measurement.
    static QStringList firstPassOnly() { return {"-fwdflat", "no", "-bestpath", "no"}; }
    ~BarePocketSphinx();
    BarePocketSphinx(const BarePocketSphinx&) = delete;
    BarePocketSphinx& operator=(const BarePocketSphinx&) = delete;

    bool isValid() const { return decoder_ != nullptr; }
    // One utterance of 16 kHz mono samples.
    QString decode(std::span<const float> samples);

private:
    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
};

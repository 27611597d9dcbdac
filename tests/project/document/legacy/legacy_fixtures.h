/*
 * Turns plain structs into the bytes of older records, so that a test sets the fields it cares
 * about and leaves the rest at their defaults. The version fields are more than stored numbers:
 * the writers use them to decide which fields follow. Larger records are built from smaller ones,
 * from a table or a mixing step up to a complete file. Where a writer takes a big flag next to a
 * LegacyWriter, both must name the same byte order, because the flag is what the record announces
 * and the writer is what orders its numbers.
 */
#pragma once
// Fixture builders for the older binary format's records, in either byte
// order, on top of the primitive writer.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kinetics/table/hash_table.h"
#include "project/document/legacy/legacy_writer.h"

namespace xcore::document::testing {

// The first word announces the byte order, 1 for big-endian; the other three are the same in both
// orders.
inline void writeCompat(LegacyWriter& w, bool big) { w.i32(big ? 1 : 0).i32(20080627).i32(8).i32(4); }

// The packed block keeps the host's byte order; only its length word is the
// host's too (the table's own flag says so).
inline void writeTable(LegacyWriter& w, v2::HashTable& table) {
    const std::vector<std::uint8_t> packed = v2::pack(table);
    // A separate little-endian writer, because w may be big-endian and would turn the length word
    // around.
    LegacyWriter length(false);
    length.i32(static_cast<std::int32_t>(packed.size()));
    w.raw(length.bytes).raw(std::vector<char>(packed.begin(), packed.end()));
}

inline void writeEmptyTable(LegacyWriter& w) {
    v2::HashTable t(16);
    writeTable(w, t);
}

// One rate-table value: double, group, flag in the record's byte order.
inline void putRate(v2::HashTable& table, bool big, const std::string& key, double value, int group, int flag) {
    // The table holds the value as plain bytes, so packing does not adjust their order; they have
    // to be in the record's order already. The size is 8 + 4 + 4 = 16.
    LegacyWriter v(big);
    v.f64(value).i32(group).i32(flag);
    table.putB(key.c_str(), v.bytes.data(), 16);
}

// With present false, a zero flag is all that is stored and the other fields are ignored. The
// double c is written for experiment version 20100504 and left out otherwise.
struct DataRefFixture {
    bool present = true;
    std::int32_t traceId = -1;
    double a = 0.0;
    double b = 1.0;
    double c = 0.0;
};

struct MixstepFixture {
    std::int32_t number = 0;
    double duration = 1.0;
    double dilution = 1.0;
    std::vector<DataRefFixture> refs;
};

struct ExperimentFixture {
    std::int32_t envelope = 20091208;
    std::int32_t version = 20100504;
    std::string name;  // stored in the metadata table when not empty
    std::int32_t id = 0;
    std::int32_t masterId = -1;
    std::int32_t seriesReagent = -1;
    std::int32_t seriesMixstep = -1;
    std::vector<MixstepFixture> mixsteps{MixstepFixture{}};
    // Replaces the second of the two counts that writeExperiment stores. The first still gives the
    // real number of steps, so the two can be made to disagree.
    std::int32_t mixstepCount = -1;  // overrides the stored count when >= 0
    std::vector<std::string> observables;
    std::vector<std::int32_t> oldTraceIds;  // envelope 20090701
    std::vector<std::pair<std::string, std::int32_t>> intKeys;
};

inline void writeExperiment(LegacyWriter& w, bool big, const ExperimentFixture& e) {
    (void)big;
    w.i32(e.envelope).i32(e.version);
    v2::HashTable meta(16);
    if (!e.name.empty()) meta.putS("name", e.name.c_str());
    for (const auto& [k, v] : e.intKeys) meta.putI(k.c_str(), v);
    writeTable(w, meta);
    w.i32(e.id).i32(e.masterId).i32(0).i32(e.seriesReagent).i32(e.seriesMixstep);
    w.i32(static_cast<std::int32_t>(e.mixsteps.size())).f64(1e-10);
    w.i32(e.mixstepCount >= 0 ? e.mixstepCount : static_cast<std::int32_t>(e.mixsteps.size())).i32(-1);
    for (const MixstepFixture& m : e.mixsteps) {
        w.i32(m.number).f64(m.duration).f64(m.dilution);
        // This version ends a step after the dilution, without even a reference count.
        if (e.version == 20090629) continue;
        w.i32(static_cast<std::int32_t>(m.refs.size()));
        for (const DataRefFixture& r : m.refs) {
            w.i32(r.present ? 1 : 0);
            if (!r.present) continue;
            w.i32(r.traceId).f64(r.a).f64(r.b);
            if (e.version == 20100504) w.f64(r.c);
        }
    }
    w.i32(static_cast<std::int32_t>(e.observables.size()));
    // Length first, then exactly that many characters, with no padding or terminator.
    for (const std::string& o : e.observables) w.i32(static_cast<std::int32_t>(o.size())).text(o, o.size());
    w.i32(0);  // no stored traces
    if (e.envelope == 20090701) {
        w.i32(static_cast<std::int32_t>(e.oldTraceIds.size()));
        for (std::int32_t id : e.oldTraceIds) w.i32(id);
    }
}

struct SystemFixture {
    std::int32_t envelope = 20091208;
    std::int32_t version = 20151029;
    std::string reactionText = "A = B";
    // False leaves the key out of the metadata altogether, which is not the same as storing an
    // empty text.
    bool withReactionText = true;
    std::vector<std::pair<std::string, std::int32_t>> intKeys;
    std::vector<std::pair<std::string, double>> doubleKeys;
    std::vector<ExperimentFixture> experiments;
    // key, value, group, flag
    struct Rate {
        std::string key;
        double value;
        int group;
        int flag;
    };
    std::vector<Rate> rates;
};

// The system is wrapped twice: a compatibility block with the envelope version, then another with
// the system's own version. Metadata comes before the experiments and the rate table after them.
inline void writeSystem(LegacyWriter& w, bool big, const SystemFixture& s) {
    writeCompat(w, big);
    w.i32(s.envelope);
    writeCompat(w, big);
    w.i32(s.version);
    v2::HashTable meta(16);
    if (s.withReactionText) meta.putS("reactionText", s.reactionText.c_str());
    for (const auto& [k, v] : s.intKeys) meta.putI(k.c_str(), v);
    for (const auto& [k, v] : s.doubleKeys) meta.putD(k.c_str(), v);
    writeTable(w, meta);
    w.i32(100).i32(static_cast<std::int32_t>(s.experiments.size()));
    for (const ExperimentFixture& e : s.experiments) writeExperiment(w, big, e);
    v2::HashTable rates(16);
    // Rates are encoded in the record's byte order, though the table around them is packed in the
    // host's.
    for (const SystemFixture::Rate& r : s.rates) putRate(rates, big, r.key, r.value, r.group, r.flag);
    writeTable(w, rates);
}

struct FitParamFixture {
    std::int32_t version = 20171024;
    std::string name = "k+1";
    double initialValue = 1.0;
    std::int32_t status = 0;
    std::string ratioMaster;
    double ratio = 1.0;
    std::int32_t type = 0;
    double value = 2.0;
    double error = 0.2;
};

inline void writeFitParameter(LegacyWriter& w, const FitParamFixture& p) {
    // Both texts use this width, so a parameter of version 20080407 is 32 bytes shorter than a
    // later one.
    const std::size_t width = p.version == 20080407 ? 16 : 32;
    w.i32(p.version).text(p.name, width).f64(p.initialValue).i32(0).i32(p.status);
    w.text(p.ratioMaster, width).f64(p.ratio).i32(p.type).f64(p.value).f64(p.error);
}

// A block of doubles in the matrix form, in the record's byte order.
inline void writeDoubleMatrix(LegacyWriter& w, bool big, int rows, int columns, const std::vector<double>& values) {
    // The values must number rows times columns. That is not checked here, and a mismatch would
    // leave the reader at the wrong place after the block.
    w.text("ZMAT5.0", 8).i32(big ? 1 : 0);
    w.i32(rows).i32(columns).i32(104).i32(8).i32(0).i32(0);
    for (double v : values) w.f64(v);
}

struct FitFixture {
    std::int32_t version = 20110523;
    std::int32_t function = 18;
    std::int32_t data = 1;
    std::int32_t normalization = 3;   // versions from 20100119
    std::int32_t forceHomogeneous = 1;  // versions from 20100208
    std::int32_t oldSwitch = 0;       // versions 20080407, 20100108
    std::int32_t secondSwitch = 0;    // version 20100108
    // One default parameter is present from the start, so a test can change parameters[0] without
    // adding one.
    std::vector<FitParamFixture> parameters{FitParamFixture{}};
    double chi2 = 1.5;
    std::int32_t dof = 7;
    double sigma = 0.25;
    int covRows = 1;
    int covColumns = 1;
    // Its length has to equal covRows times covColumns.
    std::vector<double> covariance{4.0};
    // Filled into the results table of version 20110523.
    v2::HashTable* table = nullptr;
};

inline void writeFit(LegacyWriter& w, bool big, const FitFixture& f) {
    w.i32(f.version).i32(f.function).i32(f.data);
    // These two versions store switches in place of the normalization. The first switch follows
    // the parameters; the second, in 20100108 alone, follows sigma.
    const bool old = f.version == 20080407 || f.version == 20100108;
    if (!old) {
        w.i32(f.normalization);
        if (f.version != 20100119) w.i32(f.forceHomogeneous);
    }
    w.i32(static_cast<std::int32_t>(f.parameters.size()));
    for (const FitParamFixture& p : f.parameters) writeFitParameter(w, p);
    if (old) w.i32(f.oldSwitch);
    w.i32(0).i32(0).f64(f.chi2).i32(f.dof).f64(f.sigma);
    if (f.version == 20100108) w.i32(f.secondSwitch);
    writeDoubleMatrix(w, big, f.covRows, f.covColumns, f.covariance);
    if (f.version == 20110523) {
        if (f.table)
            writeTable(w, *f.table);
        else
            writeEmptyTable(w);
    }
}

// A whole older binary file of options and a model, no other section.
inline std::vector<char> olderModelFile(bool big, const SystemFixture& system) {
    // The fixed version 20141021 is the one with the extra word after the model, hence three
    // closing zeros.
    LegacyWriter w(big);
    w.i32(static_cast<std::int32_t>(0x69696969)).text("older build", 32);
    writeCompat(w, big);
    w.i32(20141021);
    writeEmptyTable(w);
    w.i32(0).i32(0).i32(1);  // no program variables, no repository; a model
    writeSystem(w, big, system);
    w.i32(0).i32(0).i32(0);  // no fit configuration, Varidome block or last fit
    return w.bytes;
}

// A chain of `species` species (S0 = S1 = ...) and `experiments` experiments
// of `steps` mixing steps each.
inline std::vector<char> wideOlderFile(int species, int steps, int experiments) {
    SystemFixture system;
    system.reactionText = "S0";
    // Three species give "S0=S1=S2"; one or fewer gives just "S0".
    for (int i = 1; i < species; ++i) system.reactionText += "=S" + std::to_string(i);
    ExperimentFixture e;
    e.mixsteps.assign(static_cast<std::size_t>(steps), MixstepFixture{});
    e.observables = {"S0"};
    // One experiment serves as the pattern and is copied in with a new id, so ids run from 0 and
    // the steps and observables are alike.
    for (int i = 0; i < experiments; ++i) {
        e.id = i;
        system.experiments.push_back(e);
    }
    return olderModelFile(false, system);
}

}  // namespace xcore::document::testing

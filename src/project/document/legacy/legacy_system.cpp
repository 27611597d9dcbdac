/*
 * Rebuilds a kinetic model from one binary record in a single forward pass. The readers share one
 * cursor, so fields must be consumed in stored order even where a value is dropped. The reaction
 * text is parsed first because its species count sizes the experiments. The rate table follows
 * them; its keys are translated, used to rebuild the parameters and then to convert the rate
 * dependence. Series indices and experiment names come last, and bad input leaves by exception.
 */
#include "project/document/legacy/legacy_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/reaction_names.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/series.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "project/document/legacy/legacy_trace.h"
#include "project/document/legacy/metadata_decoding.h"
#include "project/document/project_limits.h"

namespace xcore::document {

namespace {

[[noreturn]] void fail(const char* message) { throw DecodeError(message); }

// A compatibility header at the cursor, as a reader over the same cursor.
LegacyReader nestedReader(LegacyReader& outer) {
    // Reading the header moves the shared cursor, so the outer reader continues after whatever the
    // nested one consumes.
    int swap = 0;
    int sizeField = 0;
    if (!xcore::loadBinaryCompatData(outer.cursor, swap, sizeField)) fail("invalid compatibility header");
    return LegacyReader(outer.cursor, swap);
}

// Refused before the records are built.
void checkLimit(const std::string& over) {
    if (!over.empty()) throw ProjectLimitError(over);
}

// A false presence flag ends the record, and the default reference holds its place in the step.
// Reading the offset for another version would misplace every later field.
kinetics::MixstepDataRef readDataRef(LegacyReader& r, std::int32_t experimentVersion) {
    kinetics::MixstepDataRef ref;
    if (!r.readFlag()) return ref;
    ref.traceId = r.readInt();
    ref.timeShift = r.readDouble();
    ref.scale = r.readDouble();
    if (experimentVersion == 20100504) ref.offset = r.readDouble();
    return ref;
}

std::string readObservable(LegacyReader& r) {
    std::string text = r.readCountedString();
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned cast gives the same result whether or not plain char is signed. Replacing
        // bytes instead of removing them keeps the text's length.
        if (u < 32 || u > 127) c = ' ';
    }
    return text;
}

// Older experiments held one measured trace id per observable; each mixing
// step now refers to the part of that trace which falls inside it.
void convertOldDataRefs(kinetics::Experiment& e, const std::vector<std::int32_t>& ids, int speciesCount,
                        kinetics::TraceRepository& repository) {
    const int o = kinetics::observablesCount(e, speciesCount);
    constexpr double eps = 2.220446049250313e-16;
    double start = 0.0;
    for (kinetics::Mixstep& m : e.mixsteps) {
        const double end = start + m.duration;
        // One slot per observable keeps slot j tied to observable j, even when no trace qualifies
        // and it stays at its default.
        m.dataRefs.assign(static_cast<std::size_t>(std::max(o, 0)), kinetics::MixstepDataRef{});
        for (int j = 0; j < o; ++j) {
            if (static_cast<std::size_t>(j) >= ids.size() || ids[j] < 0) continue;
            kinetics::Trace* t = repository.get(ids[j]);
            if (!t || t->rowCount() <= static_cast<std::size_t>(j) || t->time().empty() || t->data().empty())
                continue;
            // Both ends count as inside. With durations 0.5 and 2 the windows are 0 to 0.5 and 0.5
            // to 2.5, so a sample at 0.5 lets both steps refer to the trace.
            const bool inside = std::any_of(t->time().begin(), t->time().end(), [&](double x) {
                return (x >= start && x <= end) || std::fabs(x - start) <= eps || std::fabs(x - end) <= eps;
            });
            if (!inside) continue;
            double f = 1.0;
            if (auto it = t->properties().doubleProperties.find("scale"); it != t->properties().doubleProperties.end()) {
                f = it->second;
                // The samples are changed in the repository itself. Erasing the property
                // afterwards keeps a later step or experiment using the same trace from dividing
                // them again.
                if (f != 0.0)
                    for (double& v : t->data()) v /= f;
                t->properties().doubleProperties.erase(it);
            }
            m.dataRefs[static_cast<std::size_t>(j)] = {ids[j], start, f, 0.0};
        }
        start = end;
    }
}

// `concentrations` counts the initial concentrations of the experiments read so far.
void readExperiment(LegacyReader& r, kinetics::System& model, kinetics::TraceRepository& repository,
                    v2::HashTable& tableSlot, std::size_t& concentrations) {
    const std::int32_t envelope = r.readInt();
    if (envelope != 20090701 && envelope != 20091208) fail("unsupported experiment envelope version");
    const std::int32_t version = r.readInt();
    if (version != 20090629 && version != 20091208 && version != 20100504) fail("unsupported experiment version");
    tableSlot = r.readTable();

    kinetics::Experiment e;
    e.id = r.readInt();
    e.masterId = r.readInt();
    e.legacyEquilibrium = r.readFlag();
    e.seriesReagent = r.readInt();
    e.seriesMixstep = r.readInt();
    e.nextMixstepIndex = r.readInt();
    e.mixstepGap = r.readDouble();
    const std::int32_t steps = r.readInt();
    if (steps < 1) fail("invalid mixstep count");
    checkLimit(mixstepsOverLimit(static_cast<std::size_t>(steps)));
    // The total is checked before any step is read. Three steps with four species add 12, so the
    // species must already be known here.
    concentrations += static_cast<std::size_t>(steps) * model.species.size();
    checkLimit(initialConcentrationsOverLimit(concentrations));
    e.mixstepDomain = r.readInt();
    for (int s = 0; s < steps; ++s) {
        kinetics::Mixstep m;
        m.index = r.readInt();
        m.duration = r.readDouble();
        m.dilution = r.readDouble();
        if (version != 20090629) {
            const std::size_t refs = r.readCount();
            // The reservation is capped by the reader's limit, not set by the stored count alone;
            // the vector still grows as entries are read.
            m.dataRefs.reserve(std::min(refs, r.reserveLimit(4)));
            for (std::size_t k = 0; k < refs; ++k) m.dataRefs.push_back(readDataRef(r, version));
        }
        e.mixsteps.push_back(std::move(m));
    }
    kinetics::dropMissingMixstepDomain(e);
    const std::size_t observables = r.readCount();
    e.observables.reserve(std::min(observables, r.reserveLimit(4)));
    for (std::size_t k = 0; k < observables; ++k) e.observables.push_back(readObservable(r));
    if (r.readFlag()) {
        // Each flagged trace is parsed in full because that is what brings the cursor to the next
        // field.
        const std::size_t traces = r.readCount();
        for (std::size_t k = 0; k < traces; ++k)
            if (r.readFlag()) readTrace(r);  // kept with the experiment once; dropped
    }
    if (envelope == 20090701) {
        const std::size_t n = r.readCount();
        std::vector<std::int32_t> ids;
        ids.reserve(std::min(n, r.reserveLimit(4)));
        for (std::size_t k = 0; k < n; ++k) ids.push_back(r.readInt());
        // Has to wait for the steps and observables, since it walks the steps and asks for the
        // observable count.
        convertOldDataRefs(e, ids, static_cast<int>(model.species.size()), repository);
    }
    decodeMetadata(tableSlot, e.metadata);
    model.experiments.push_back(std::move(e));
}

// Each rate is a 16-byte binary value: an eight-byte number, a four-byte group and a four-byte fit
// flag. Entries of another type or length are skipped.
kinetics::ParameterSnapshot readRateTable(LegacyReader& r) {
    v2::HashTable table = r.readTable();
    kinetics::ParameterSnapshot snapshot;
    v2::HashWalk walk(table);
    while (walk.next()) {
        if (walk.type != v2::zhBIN || walk.valueLength != 16) continue;
        unsigned char bytes[16];
        std::memcpy(bytes, walk.value, 16);
        // Swapped field by field on a local copy; reversing all 16 bytes at once would also
        // reverse the order of the fields.
        if (r.swap) {
            byteSwap(bytes, 8);
            byteSwap(bytes + 8, 4);
            byteSwap(bytes + 12, 4);
        }
        kinetics::ParameterSnapshot::Entry entry;
        entry.key = walkKey(walk);
        std::int32_t group = 0;
        std::int32_t flag = 0;
        std::memcpy(&entry.value, bytes, 8);
        std::memcpy(&group, bytes + 8, 4);
        std::memcpy(&flag, bytes + 12, 4);
        entry.group = group;
        entry.fit = flag != 0;
        snapshot.entries.push_back(std::move(entry));
    }
    return snapshot;
}

// Older names of the voltage, charge, temperature and activation-energy terms.
void translateKeys(const kinetics::System& model, kinetics::ParameterSnapshot& snapshot) {
    for (int r = 0; r < static_cast<int>(model.reactions.size()); ++r) {
        const std::string R = kinetics::makeRateName(r);
        const std::string K = kinetics::makeReactionUniqueKey(model, r);
        // The z name replaces the first character of the rate name, so a rate named k+1 would give
        // z+1. The old entry stays beside its translated copy.
        const std::pair<std::string, std::string> pairs[] = {
            {R + "_Vamplitude", K + "_Vo"}, {R + "_Vo", K + "_Vo"}, {R + "_Vcharge", K + "_z"},
            {"z" + R.substr(1), K + "_z"},  {R + "_To", K + "_To"}, {R + "_Ea", K + "_Ea"}};
        for (const auto& [from, to] : pairs) {
            if (const kinetics::ParameterSnapshot::Entry* e = snapshot.find(from)) {
                // Copied before the push, because growing the vector may move its elements and
                // leave e dangling.
                kinetics::ParameterSnapshot::Entry copy = *e;
                copy.key = to;
                snapshot.entries.push_back(std::move(copy));
            }
        }
    }
}

// The older format stored coefficients where the model now holds
// pre-exponential factors.
void convertRateDependence(kinetics::System& model, const kinetics::ParameterSnapshot& snapshot) {
    const kinetics::SystemMetadata& md = model.metadata;
    const double T = md.referenceTemperature.value_or(298.0);
    const double V = md.referenceVoltage.value_or(-100.0);
    const double RT = 0.0083144621 * T;
    const double energy = md.ea_kcal.value_or(false) ? 0.00198720413 : 0.0083144621;
    auto groupFor = [&](const std::string& key, bool fit) {
        if (const kinetics::ParameterSnapshot::Entry* e = snapshot.find(key)) return e->group;
        return fit ? 0 : 1;
    };
    auto& params = model.parameters;
    // Dependent terms sit in adjacent pairs: P receives the pre-exponential factor and Q holds the
    // coefficient. Advancing by two keeps Q from being taken as the start of another pair.
    for (std::size_t i = 0; i + 1 < params.size();) {
        const kinetics::ParameterKind kind = params[i].kind;
        if (kind != kinetics::ParameterKind::VoltageCoefficient && kind != kinetics::ParameterKind::ActivationEnergy &&
            kind != kinetics::ParameterKind::SolventCoefficient) {
            ++i;
            continue;
        }
        const int r = params[i].reaction;
        const kinetics::ParameterInfo* rate = kinetics::findRateParameter(model, r);
        if (!rate) fail("missing reaction rate");
        const double k = rate->value;
        const std::string R = kinetics::makeRateName(r);
        const std::string K = kinetics::makeReactionUniqueKey(model, r);
        kinetics::ParameterInfo& P = params[i];
        kinetics::ParameterInfo& Q = params[i + 1];
        double x = 0.0;
        const char* pSuffix = "";
        const char* qSuffix = "";
        if (kind == kinetics::ParameterKind::VoltageCoefficient) {
            pSuffix = "_Vo";
            qSuffix = "_z";
            const double s = r % 2 == 0 ? 1.0 : -1.0;
            // The sign is plus for even reaction indices and minus for odd ones. With Q = 1, V =
            // -100 and T = 298, an even reaction gets x of about -3.894, so P becomes about 49.1
            // times k.
            x = s * Q.value * V * 0.0964853365 / RT;
        } else if (kind == kinetics::ParameterKind::ActivationEnergy) {
            pSuffix = "_To";
            qSuffix = "_Ea";
            Q.name = "Ea" + R.substr(1);
            x = -Q.value / (energy * T);
        } else {
            pSuffix = "_k0";
            qSuffix = "_m";
            P.name = R + "_k0";
            Q.name = "m" + R.substr(1);
            x = Q.value / RT;
        }
        // Solves k = P * exp(x) for P, so the rate at the reference conditions stays the stored k.
        P.value = k / std::exp(x);
        // The lookup uses the reaction's key, so translateKeys must already have added the _Vo,
        // _z, _To and _Ea entries.
        P.group = groupFor(K + pSuffix, P.fit);
        Q.group = groupFor(K + qSuffix, Q.fit);
        i += 2;
    }
}

int kindRank(kinetics::ParameterKind kind) {
    switch (kind) {
        case kinetics::ParameterKind::InitialConcentration: return 0;
        case kinetics::ParameterKind::Voltage: return 1;
        case kinetics::ParameterKind::SolventConcentration: return 2;
        case kinetics::ParameterKind::Temperature: return 3;
        default: return 4;
    }
}

// Gives the initial concentrations of a whole series a shared vmIndex per reagent, because i is
// the master's position and not the member's. With N = 4, C = 2, S = 3, i = 1 and reagent 2, the
// index is 4 + 2 + 3 + 2 = 11. With two experiments globalIndex is capped at 4 + 2 + 6 - 1, also
// 11.
void assignSeriesIndices(kinetics::System& model) {
    const int S = static_cast<int>(model.species.size());
    const int E = static_cast<int>(model.experiments.size());
    const int N = static_cast<int>(model.reactions.size());
    const int C = static_cast<int>(kinetics::collectObservableConstants(model).size());
    for (int i = 0; i < E; ++i) {
        if (model.experiments[static_cast<std::size_t>(i)].masterId != -1) continue;
        for (kinetics::Experiment* e : kinetics::getSeriesExperiments(model, i, true))
            for (kinetics::ParameterInfo& p : e->parameters) {
                if (p.kind != kinetics::ParameterKind::InitialConcentration) continue;
                p.vmIndex = N + C + i * S + p.reagent;
                p.globalIndex = std::min(p.globalIndex, N + C + S * E - 1);
            }
    }
}

// Numbers the experiments without a master in file order, replacing names decoded from their
// tables. When a series mixstep is set, the master matches its own id and so gets a suffix like
// its members, by position.
void nameExperiments(kinetics::System& model) {
    int j = 0;
    for (kinetics::Experiment& e : model.experiments) {
        if (e.masterId != -1) continue;
        ++j;
        const std::string base = "Experiment " + std::to_string(j);
        e.metadata.name = base;
        if (e.seriesMixstep == -1) continue;
        int position = 0;
        const std::int32_t id = e.id;
        for (kinetics::Experiment& member : model.experiments)
            if (member.id == id || member.masterId == id)
                member.metadata.name = base + kinetics::getSeriesSuffix(position++);
    }
}

}  // namespace

// Drops blanks before an operator, writes it with its own blanks and skips those that follow, so
// "A+B  =C" becomes "A + B = C". Blanks written for an earlier operator are kept, so "A+ +B" ends
// up with two between the plus signs.
std::string spaceReactionOperators(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t protectedUpTo = 0;  // blanks a previous match already ate
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '+' || c == '=') {
            while (out.size() > protectedUpTo && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
            out += ' ';
            out += c;
            out += ' ';
            ++i;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            protectedUpTo = out.size();
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void readSystem(LegacyReader& outer, kinetics::System& model, kinetics::TraceRepository& repository,
                std::vector<v2::HashTable>& experimentTables) {
    {
        // The envelope has its own header and swap setting. The block ends this reader before the
        // next header is read.
        LegacyReader envelope = nestedReader(outer);
        const std::int32_t v = envelope.readInt();
        if (v != 20090701 && v != 20091208) fail("unsupported system envelope version");
    }
    LegacyReader r = nestedReader(outer);
    const std::int32_t version = r.readInt();
    if (version != 20090225 && version != 20151029) fail("unsupported system version");

    v2::HashTable table = r.readTable();
    const char* text = table.getS("preprocessReactionsInputText");
    if (!text) text = table.getS("reactionText");
    // The parser returns an error text, so anything but an empty result refuses the record.
    if (!text || !kinetics::parseReactionsInto(text, model).empty()) fail("invalid reaction text");
    // Must come before convertRateDependence, which takes the reference temperature, the voltage
    // and the ea_kcal flag from this metadata.
    decodeMetadata(table, model.metadata);
    model.metadata.reactionText = spaceReactionOperators(model.metadata.reactionText);

    model.nextExperimentId = r.readInt();
    const std::size_t count = r.readCount();
    checkLimit(experimentsOverLimit(count));
    std::size_t concentrations = 0;
    for (std::size_t i = 0; i < count; ++i) {
        experimentTables.emplace_back(64);
        readExperiment(r, model, repository, experimentTables.back(), concentrations);
    }

    // The order matters: the rebuild receives the translated keys, and the conversion works on the
    // parameters just built.
    kinetics::ParameterSnapshot snapshot = readRateTable(r);
    translateKeys(model, snapshot);
    kinetics::rebuildParameters(model, snapshot);
    convertRateDependence(model, snapshot);
    for (kinetics::Experiment& e : model.experiments)
        std::stable_sort(e.parameters.begin(), e.parameters.end(),
                         [](const kinetics::ParameterInfo& a, const kinetics::ParameterInfo& b) {
                             return kindRank(a.kind) < kindRank(b.kind);
                         });
    assignSeriesIndices(model);
    // Records of this version get fixed initial concentrations, whatever the rebuild has set.
    if (version == 20090225)
        for (kinetics::Experiment& e : model.experiments)
            for (kinetics::ParameterInfo& p : e.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
    nameExperiments(model);
}

}  // namespace xcore::document

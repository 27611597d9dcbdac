/*
 * Records which parameters are linked and turns an edit of one into new values for the rest of its
 * group. The snapshot comes from collectParameterLinkInfo; linkedGroupValues later sets it against
 * the current model and returns the values without writing them. The pKa conversions stand apart
 * from this.
 */
#include "plug_pellan/_mox/model/parameter_links.h"

#include <cmath>
#include <string_view>

#include "kinetics/parameters/parameter_queries.h"

namespace mox {

namespace {

constexpr double kMicromolar = 1000000.0;
constexpr int kCoefficientTypes = 4;

void addLinked(ParameterLinkInfo& info, const kinetics::ParameterInfo* p)
{
    // Takes null, so lookup results can be passed in unchecked.
    if (p && p->group > 1) info[p->name] = {p->group, p->value};
}

}  // namespace

ParameterLinkInfo collectParameterLinkInfo(const kinetics::System& model)
{
    ParameterLinkInfo info;
    for (const kinetics::ParameterInfo* rate :
         kinetics::getParametersByKind(model, kinetics::ParameterKind::RateConstant))
        addLinked(info, rate);
    for (std::size_t r = 0; r < model.reactions.size(); ++r) {
        for (int type = 0; type < kCoefficientTypes; ++type) {
            addLinked(info, kinetics::getRateCoefficients(model, static_cast<int>(r),
                                                          static_cast<kinetics::CoefficientType>(type))
                                .second);
        }
    }
    return info;
}

std::vector<session::NamedValue> linkedGroupValues(const kinetics::System& model, const ParameterLinkInfo& info,
                                                   const std::string& name, double oldValue, double newValue)
{
    std::vector<session::NamedValue> out;
    const auto edited = info.find(name);
    if (edited == info.end() || edited->second.group <= 1) return out;
    const int group = edited->second.group;
    // From 0 no ratio is known: start again from the snapshot.
    const bool restore = oldValue == 0.0;
    if (restore) oldValue = edited->second.value;
    const bool scale = oldValue > 0.0;
    if (!restore && !scale) return out;
    // An edit from 2 to 6 gives factor 3. From 0 to 8 with a snapshot of 4 it is 2, applied to the
    // members' snapshots; a snapshot of 0 or less restores them with factor 1.
    const double factor = scale ? newValue / oldValue : 1.0;

    // One pass over the model's parameters finds the members: a group may be
    // large and the model larger.
    struct Member {
        const kinetics::ParameterInfo* parameter = nullptr;
        double snapshot = 0.0;
    };
    // The keys view the names stored in info, which must outlive this map.
    std::map<std::string_view, Member> members;
    for (const auto& [member, link] : info)
        if (link.group == group && member != name) members.emplace(member, Member{nullptr, link.value});
    for (const kinetics::ParameterInfo& p : model.parameters) {
        const auto it = members.find(p.name);
        if (it != members.end() && !it->second.parameter) it->second.parameter = &p;
    }
    for (auto& [member, m] : members) {
        if (!m.parameter) m.parameter = kinetics::findParameterByName(model, member);
        if (!m.parameter) continue;
        const double value = (restore ? m.snapshot : m.parameter->value) * factor;
        if (value != m.parameter->value) out.push_back({std::string(member), value});
    }
    return out;
}

// kOn 10 and kOff 1 give 10 per uM, 1e7 per M, so pKa 7.
double pKaFromRates(double kOn, double kOff) { return std::log10(kOn / kOff * kMicromolar); }

// Inverse of pKaFromRates: kOn 10 and pKa 7 give 1.
double kOffFromPKa(double kOn, double pKa) { return kOn / (std::pow(10.0, pKa) / kMicromolar); }

}  // namespace mox

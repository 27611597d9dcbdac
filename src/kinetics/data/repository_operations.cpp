/*
 * Creates collections and matrices in a trace repository, traces which collection another was
 * computed from, and flattens the whole into rows for a list. The functions keep no state of their
 * own and work on the repository passed in. One id can name both a plain and a spectral
 * collection, so metadata is read through choose, where the plain one wins, and
 * setCollectionInteger writes by the same precedence. Origins are found from integer metadata: a
 * direct sourceCollectionId if there is one, otherwise a member id whose collection is then
 * searched for. linkSvdSourceCollections stores the result of that search, so later lookups can
 * use the direct link.
 */
#include "kinetics/data/repository_operations.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace kinetics::repo {

namespace {

// Metadata of the collection an id stands for: the plain collection when there is one,
// otherwise the spectral collection (a legacy shadow shares its plain collection's id).
struct ChosenCollection {
    // Borrowed pointers into the repository. Both collections may be set at once, while ints and
    // strings come from the same one of them.
    const TraceCollectionInfo* plain = nullptr;
    const spectra::SpectralCollection* spectral = nullptr;
    const IntMetadata* ints = nullptr;
    const StringMetadata* strings = nullptr;

    explicit operator bool() const { return ints != nullptr; }

    // Nothing when the key or the collection is missing, which keeps an absent key distinct from a
    // stored 0; several callers depend on that difference.
    std::optional<std::int64_t> integer(const std::string& key) const
    {
        if (!ints)
            return std::nullopt;
        const auto it = ints->find(key);
        return it == ints->end() ? std::nullopt : std::optional<std::int64_t>(it->second);
    }

    std::int64_t integerOr(const std::string& key, std::int64_t fallback) const
    {
        return integer(key).value_or(fallback);
    }

    const std::string* text(const std::string& key) const
    {
        if (!strings)
            return nullptr;
        const auto it = strings->find(key);
        return it == strings->end() ? nullptr : &it->second;
    }
};

// Looks up both kinds even when the plain one wins, so callers can still see the spectral one.
// With neither found, ints stays null, the result tests false and its lookups give nothing or the
// fallback.
ChosenCollection choose(const TraceRepository& repo, int id)
{
    ChosenCollection c;
    c.plain = repo.getCollection(id);
    c.spectral = repo.getSpectralCollection(id);
    if (c.plain) {
        c.ints = &c.plain->intMetadata;
        c.strings = &c.plain->stringMetadata;
    } else if (c.spectral) {
        c.ints = &c.spectral->intMetadata;
        c.strings = &c.spectral->stringMetadata;
    }
    return c;
}

bool existsAsCollection(const TraceRepository& repo, int id)
{
    return repo.containsCollection(id) || repo.containsSpectralCollection(id);
}

// Ids are 32-bit; a stored value outside that range names nothing.
int toId(std::int64_t value)
{
    // Without the check, 4294967297 would be cut to 1 and name an unrelated item.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

template <class Ids>
bool lists(const Ids& ids, int member)
{
    return std::find(ids.begin(), ids.end(), member) != ids.end();
}

// A non-negative vsWavelenId wins; a negative one counts as unset and gives way to
// spectralMatrixId. That value may be negative itself, which collectionContainingMember turns into
// -1.
int svdSourceMemberId(const TraceRepository& repo, int collectionId)
{
    const ChosenCollection c = choose(repo, collectionId);
    if (const auto v = c.integer("vsWavelenId"); v && *v >= 0)
        return toId(*v);
    if (const auto v = c.integer("spectralMatrixId"))
        return toId(*v);
    return -1;
}

// Either flag is enough, and a stored 0 means the same as a missing key. An id without a
// collection gives false.
bool isSvdOutput(const ChosenCollection& c)
{
    return c.integerOr("spectralAmplitudesSVD", 0) != 0 || c.integerOr("spectralBasisSVD", 0) != 0;
}

// The collection holding the member an SVD output was computed from, unless that is the
// collection itself.
int memberSourceCollection(const TraceRepository& repo, int collectionId)
{
    // The search ends at the first collection in creation order that lists the member. If that is
    // the collection itself, the answer is -1 and later holders are not tried.
    const int source = collectionContainingMember(repo, svdSourceMemberId(repo, collectionId));
    return source == collectionId ? -1 : source;
}

// Matches by case-sensitive prefix, so "SpectraFit 2" counts. A text shorter than a prefix cannot
// match it, since substr then yields just the short text.
bool isDerivedSpectralSource(std::string_view source)
{
    for (std::string_view prefix : {"SVDModel", "Postulated", "Reconstructed", "SpectraFit"})
        if (source.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

} // namespace

// ---- creating collections and matrices

int createCollection(TraceRepository& repo, std::string name, std::vector<int> traceIds,
                     IntMetadata intMetadata, StringMetadata stringMetadata,
                     DoubleMetadata doubleMetadata)
{
    TraceCollectionInfo c;
    c.name = std::move(name);
    c.traceIds = std::move(traceIds);
    c.intMetadata = std::move(intMetadata);
    c.stringMetadata = std::move(stringMetadata);
    c.doubleMetadata = std::move(doubleMetadata);
    return repo.addCollection(std::move(c));
}

int createEmptyCollection(TraceRepository& repo, std::string name)
{
    return createCollection(repo, std::move(name), {}, {}, {}, {});
}

int createCollectionWithTraces(TraceRepository& repo, std::string name, std::vector<Trace> traces,
                               IntMetadata intMetadata, StringMetadata stringMetadata,
                               DoubleMetadata doubleMetadata)
{
    std::vector<int> ids;
    ids.reserve(traces.size());
    // Traces go in first because the collection refers to them by the ids that add returns; the
    // ids keep the order of the input.
    for (Trace& t : traces)
        ids.push_back(repo.add(std::move(t)));
    return createCollection(repo, std::move(name), std::move(ids), std::move(intMetadata),
                            std::move(stringMetadata), std::move(doubleMetadata));
}

int createSpectralMatrix(TraceRepository& repo, std::vector<double> values, std::vector<double> times,
                         std::vector<double> wavelengths, IntMetadata intMetadata,
                         StringMetadata stringMetadata, DoubleMetadata doubleMetadata)
{
    spectra::SpectralMatrix m;
    // The counts must be read before the axes are moved into the matrix. Values run through all
    // wavelengths of one time before the next: 3 times and 4 wavelengths take 12 values, and time
    // 1, wavelength 2 is at index 1 * 4 + 2 = 6.
    m.timeCount = static_cast<std::int32_t>(times.size());
    m.wavelengthCount = static_cast<std::int32_t>(wavelengths.size());
    m.values = std::move(values);
    m.times = std::move(times);
    m.wavelengths = std::move(wavelengths);
    m.intMetadata = std::move(intMetadata);
    m.stringMetadata = std::move(stringMetadata);
    m.doubleMetadata = std::move(doubleMetadata);
    return repo.addSpectralMatrix(std::move(m));
}

int createSpectrum1D(TraceRepository& repo, std::vector<double> values, std::vector<double> axis,
                     IntMetadata intMetadata, StringMetadata stringMetadata,
                     DoubleMetadata doubleMetadata)
{
    // The axis goes in as the times, with one dummy wavelength at 0.0, so value k belongs to axis
    // entry k.
    return createSpectralMatrix(repo, std::move(values), std::move(axis), {0.0}, std::move(intMetadata),
                                std::move(stringMetadata), std::move(doubleMetadata));
}

std::vector<int> createComponentSpectra(TraceRepository& repo,
                                        const std::vector<std::vector<double>>& components,
                                        const std::vector<double>& axis,
                                        const IntMetadata& intMetadata,
                                        const StringMetadata& stringMetadata)
{
    std::vector<int> ids;
    ids.reserve(components.size());
    for (std::size_t k = 0; k < components.size(); ++k) {
        // Each component gets its own copy of the metadata, so the caller's map stays unchanged
        // and a componentIndex already in it is replaced by the position, counted from 0.
        IntMetadata ints = intMetadata;
        ints["componentIndex"] = static_cast<std::int64_t>(k);
        ids.push_back(createSpectrum1D(repo, components[k], axis, std::move(ints), stringMetadata, {}));
    }
    return ids;
}

// ---- members and bounds

std::vector<const Trace*> getTracesInCollection(const TraceRepository& repo, int collectionId)
{
    return repo.getTracesInCollection(collectionId);
}

std::vector<Trace*> getTracesInCollectionMut(TraceRepository& repo, int collectionId)
{
    return repo.getTracesInCollectionMut(collectionId);
}

// Replaces the whole member list of a plain collection without checking that the ids exist. A
// purely spectral collection has no such list and gives false.
bool updateCollectionTraces(TraceRepository& repo, int collectionId, std::vector<int> traceIds)
{
    TraceCollectionInfo* c = repo.getCollection(collectionId);
    if (!c)
        return false;
    c->traceIds = std::move(traceIds);
    return true;
}

RepositoryBounds computeBoundsForTraces(const TraceRepository& repo, const std::vector<int>& traceIds,
                                        bool applySingularValue)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The result stays invalid when no trace contributes: missing traces, those without columns,
    // those with "plot" set to 0 and those that yield no value bounds are all passed over.
    RepositoryBounds b;
    for (int id : traceIds) {
        const Trace* t = repo.get(id);
        if (!t || t->columnCount() == 0)
            continue;
        const TraceProperties& props = t->properties();
        if (const auto plot = props.intProperties.find("plot");
            plot != props.intProperties.end() && plot->second == 0)
            continue;
        double valueMin = 0.0;
        double valueMax = 0.0;
        if (!t->getBoundsForRange(-1, valueMin, valueMax, -inf, inf, false))
            continue;
        // A trace without a singularValue keeps its own bounds, so scaled and unscaled traces can
        // share one result.
        if (applySingularValue) {
            if (const auto sv = props.doubleProperties.find("singularValue");
                sv != props.doubleProperties.end()) {
                valueMin *= sv->second;
                valueMax *= sv->second;
            }
        }
        // Scans all times, so they need not be sorted. Dereferencing the results relies on traces
        // without columns having been skipped above.
        const auto [tMin, tMax] = std::minmax_element(t->time().begin(), t->time().end());

        // The first contributing trace sets the bounds instead of widening them; otherwise the
        // starting values of b would count, and times 5 to 9 could come out as 0 to 9.
        if (!b.valid) {
            b.timeMin = *tMin;
            b.timeMax = *tMax;
            b.valueMin = valueMin;
            b.valueMax = valueMax;
            b.valid = true;
        } else {
            b.timeMin = std::min(b.timeMin, *tMin);
            b.timeMax = std::max(b.timeMax, *tMax);
            b.valueMin = std::min(b.valueMin, valueMin);
            b.valueMax = std::max(b.valueMax, valueMax);
        }

        // Unlike the bounds above, these merge without a first-trace case, so they depend on the
        // starting values in RepositoryBounds. The row count check keeps the iterators
        // dereferenceable.
        if (t->hasRowCoordinates() && t->rowCount() > 0) {
            const auto& rc = t->rowCoordinates();
            const auto [rMin, rMax] = std::minmax_element(rc.begin(), rc.end());
            b.rowCoordinateMin = std::min(b.rowCoordinateMin, *rMin);
            b.rowCoordinateMax = std::max(b.rowCoordinateMax, *rMax);
        }
    }
    return b;
}

// A negative onlyRow lets every row through; otherwise other rows give nothing, which differs from
// an intensity of 0. The reference is read at the same column and row, so it must reach that far:
// 0.75 against a reference of 0.25 gives 0.5.
std::optional<double> trace3dIntensity(const Trace& trace, std::size_t column, std::size_t row,
                                       const Trace* reference, int onlyRow)
{
    if (onlyRow >= 0 && static_cast<std::size_t>(onlyRow) != row)
        return std::nullopt;
    double value = trace.getData(column, row);
    if (reference)
        value -= reference->getData(column, row);
    return value;
}

void cleanupAfterTraceDelete(TraceRepository& repo, int traceId)
{
    repo.removeTraceFromAllCollections(traceId);
}

// ---- lineage

std::vector<int> collectionIdsInRepositoryOrder(const TraceRepository& repo, bool includeArchived)
{
    return repo.collectionIdsInCreationOrder(includeArchived);
}

// The first holder in creation order wins, with archived collections left out. Both member lists
// are searched because one id can name both kinds. A negative member id returns at once, so
// callers can pass on a failed lookup unchecked.
int collectionContainingMember(const TraceRepository& repo, int memberId)
{
    if (memberId < 0)
        return -1;
    for (int id : repo.collectionIdsInCreationOrder(false)) {
        const auto* plain = repo.getCollection(id);
        const auto* spectral = repo.getSpectralCollection(id);
        if ((plain && lists(plain->traceIds, memberId)) || (spectral && lists(spectral->matrixIds, memberId)))
            return id;
    }
    return -1;
}

int observedSourceCollectionId(const TraceRepository& repo, int collectionId)
{
    const ChosenCollection c = choose(repo, collectionId);
    if (!c)
        return -1;
    // A stored link is returned as it is, even if negative or naming no collection. Only a missing
    // key leads on to observedSpectraId.
    if (const auto source = c.integer("sourceCollectionId"))
        return toId(*source);
    if (const auto observed = c.integer("observedSpectraId"))
        return collectionContainingMember(repo, toId(*observed));
    return -1;
}

int svdSourceCollectionId(const TraceRepository& repo, int collectionId)
{
    const ChosenCollection c = choose(repo, collectionId);
    if (!c)
        return -1;
    // Here, unlike in observedSourceCollectionId, the link must name an existing collection; a
    // stale or negative one falls back to the search by member.
    if (const auto source = c.integer("sourceCollectionId"); source && *source >= 0) {
        const int sourceId = toId(*source);
        if (sourceId >= 0 && existsAsCollection(repo, sourceId))
            return sourceId;
    }
    return memberSourceCollection(repo, collectionId);
}

void migrateLegacy3dCollections(TraceRepository& repo)
{
    for (int id : repo.collectionIdsInOrder(false))
        migrateLegacy3dCollection(repo, id);
}

void linkSvdSourceCollections(TraceRepository& repo)
{
    for (int id : repo.collectionIdsInCreationOrder(false)) {
        const ChosenCollection c = choose(repo, id);
        // An existing key is left alone whatever its value, so a repeated run does not alter links
        // already made. An output whose source is not found gets no key and is tried again next
        // time.
        if (!isSvdOutput(c) || c.integer("sourceCollectionId"))
            continue;
        const int source = memberSourceCollection(repo, id);
        if (source < 0)
            continue;
        setCollectionInteger(repo, id, "sourceCollectionId", source);
    }
}

// ---- classification and collection integers

int repositoryCollectionType(const TraceRepository& repo, int collectionId)
{
    const ChosenCollection c = choose(repo, collectionId);
    if (!c)
        return kCollectionPlain;
    // Tested first, so a derived source decides even when the collection also has vsWavelenId or 3
    // dimensions.
    if (const std::string* source = c.text("source"); source && isDerivedSpectralSource(*source))
        return kCollectionDerivedSpectral;
    if (c.integer("vsWavelenId") || c.integerOr("dimensions", 0) == 3)
        return kCollectionSpectral;
    return kCollectionPlain;
}

std::int64_t collectionInteger(const TraceRepository& repo, int collectionId, const std::string& key,
                               std::int64_t defaultValue)
{
    // A missing collection gives the default too, just like a missing key.
    return choose(repo, collectionId).integerOr(key, defaultValue);
}

void setCollectionInteger(TraceRepository& repo, int collectionId, const std::string& key,
                          std::int64_t value)
{
    // Follows the precedence of choose, so collectionInteger reads back what was written here. An
    // unknown id changes nothing.
    if (auto* plain = repo.getCollection(collectionId))
        plain->intMetadata[key] = value;
    else if (auto* spectral = repo.getSpectralCollection(collectionId))
        spectral->intMetadata[key] = value;
}

bool collectionArchived(const TraceRepository& repo, int collectionId)
{
    // The plain collection's flag decides even if a spectral one with the same id says otherwise;
    // an unknown id counts as not archived.
    const ChosenCollection c = choose(repo, collectionId);
    if (c.plain)
        return c.plain->archived;
    return c.spectral && c.spectral->archived;
}

std::vector<int> spectraFitResultCollectionIds(const TraceRepository& repo, std::int64_t selfModel,
                                               bool includeArchived)
{
    std::vector<int> out;
    // A missing selfModel reads as 0, so asking for 0 also returns results that do not have the
    // key.
    for (int id : repo.collectionIdsInCreationOrder(includeArchived))
        if (repositoryCollectionType(repo, id) == kCollectionDerivedSpectral &&
            collectionInteger(repo, id, "selfModel", 0) == selfModel)
            out.push_back(id);
    return out;
}

// ---- data repository list

std::vector<RepositoryRow> buildRepositoryRows(const TraceRepository& repo, const CollectionFilter& filter)
{
    // Filled in a single pass. A parent is an index into this vector, so a collection is nested
    // only under a row already added; without a match its parent is -1.
    std::vector<RepositoryRow> rows;
    // The last 3-D collection with its SVD: its first member and its row.
    std::int64_t anchorMember = -1;
    std::int32_t anchorRow = -1;
    // The last group of spectra-fit results.
    std::int64_t fitGroupId = -1;
    std::int32_t fitGroupRow = -1;

    for (int id : repo.collectionIdsInCreationOrder(false)) {
        const ChosenCollection c = choose(repo, id);
        if (!c || (filter && !filter(id)))
            continue;

        // The fallback of -2 cannot equal the -1 that anchorMember holds before the first anchor
        // or after one without members, so collections lacking the key stay out of its group.
        const std::int64_t vsWavelenId = c.integerOr("vsWavelenId", -2);
        const std::int64_t spectraFitId = c.integerOr("spectraFitId", 0);
        std::int32_t parent = -1;
        // The fit group is tested first and wins when both links match.
        if (spectraFitId == fitGroupId)
            parent = fitGroupRow;
        else if (vsWavelenId == anchorMember)
            parent = anchorRow;

        const bool hasSvd = c.integerOr("idU", 0) != 0;
        // A plain collection with an SVD must also be 3-D to be an anchor; a spectral one must not
        // be an SVD output itself.
        const bool anchor = hasSvd && (c.plain ? c.integerOr("dimensions", 0) == 3 : !isSvdOutput(c));
        const bool fitGroup = c.integer("spectraFitResults").has_value();

        // Taken before the push, so it is the new row's own index: with 4 rows present, the
        // collection becomes row 4 and its members name 4 as parent.
        const auto k = static_cast<std::int32_t>(rows.size());
        rows.push_back({0, id, parent, !fitGroup});

        // A new anchor replaces the previous one, so later collections are matched against the
        // latest alone, by the id of its first member.
        if (anchor) {
            if (c.plain)
                anchorMember = c.plain->traceIds.empty() ? -1 : c.plain->traceIds.front();
            else
                anchorMember = c.spectral->matrixIds.empty() ? -1 : c.spectral->matrixIds.front();
            anchorRow = k;
        }
        if (fitGroup) {
            fitGroupId = id;
            fitGroupRow = k;
        }
        // Anchors and fit groups get no member rows; what appears beneath them are later
        // collections that link to them.
        if (anchor || fitGroup)
            continue;

        // A member id is tried as a trace first, so an id naming both a trace and a matrix is
        // listed as a trace. An id that names neither gets no row.
        if (c.plain) {
            for (int member : c.plain->traceIds) {
                if (repo.contains(member))
                    rows.push_back({1, member, k, true});
                else if (repo.containsSpectralMatrix(member))
                    rows.push_back({2, member, k, true});
            }
        } else {
            for (int member : c.spectral->matrixIds)
                if (repo.containsSpectralMatrix(member))
                    rows.push_back({2, member, k, true});
        }
    }
    return rows;
}

} // namespace kinetics::repo

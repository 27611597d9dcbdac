// pellan-project: inspects and resaves project files through the project codec.
//   pellan-project info FILE      exit 0 when a document was read, 1 when not
//   pellan-project resave IN OUT  exit 0, or 1 with the diagnostics; OUT untouched on failure
//   pellan-project data FILE      the repository and data references, one record a line, on
//                                 standard output; the read's diagnostics go to standard error;
//                                 exit 0 when a document was read, 1 when not
// Wrong usage exits with 2.

#include <cstdio>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/io/project_data_listing.h"
#include "project/document/mec_codec.h"

namespace {

using xcore::document::MecCodec;
using xcore::document::MecDiagnostic;
using xcore::document::ProjectDocument;

// The caller picks the stream, which lets the data command keep its standard output free of
// diagnostics. Any nonzero severity prints as an error, and an empty list prints nothing.
void printDiagnostics(std::FILE* out, const std::vector<MecDiagnostic>& diagnostics) {
    for (const MecDiagnostic& d : diagnostics)
        std::fprintf(out, "%s %s at %lld: %s\n", d.severity != 0 ? "error" : "notice", d.code.c_str(),
                     static_cast<long long>(d.offset), d.message.c_str());
}

void printSummary(const ProjectDocument& doc) {
    const auto& repo = doc.repository;
    std::printf("model: %s, %zu species, %zu reactions, %zu experiments, %zu parameters\n",
                doc.hasModel ? "present" : "absent", doc.model.species.size(), doc.model.reactions.size(),
                doc.model.experiments.size(), doc.model.parameters.size());
    std::printf("repository: %zu traces, %zu collections, %zu spectral matrices, %zu decompositions\n",
                repo.traces.size(), repo.collections.size(), repo.spectralMatrices.size(), repo.decompositions.size());
    std::printf("options: %d entries\n", const_cast<ProjectDocument&>(doc).options.activeCount());
    std::printf("fit configuration: %s\n", doc.fitSetup.hasConfig ? "present" : "absent");
    // The chi2 value is read only when the flag says a fit is there. Seventeen significant digits
    // are enough to give back the same double when the text is parsed.
    if (doc.results.hasLastFit)
        std::printf("last fit: chi2 %.17g\n", doc.results.lastFit.chi2);
    else
        std::printf("last fit: absent\n");
    std::printf("Varidome: %zu boundaries, %zu grids, %zu scatter plots\n", doc.varidomeResults.boundaries.size(),
                doc.varidomeResults.grids.size(), doc.scatterPlots.plots.size());
    std::printf("user bounds: %zu (%s)\n", doc.fitSetup.userBounds.size(),
                doc.fitSetup.userBoundsEnabled ? "enabled" : "disabled");
}

// Returns the exit code as well as printing, so main can end with it in one statement.
int usage() {
    std::fprintf(stderr, "usage: pellan-project info FILE\n       pellan-project resave IN OUT\n"
                         "       pellan-project data FILE\n"
                         "data lists, ids ascending within each kind: collection, spectral-collection,\n"
                         "trace (with its point and sigma lines), matrix; then ref E S O ID in experiment,\n"
                         "mixing-step and observable order\n");
    return 2;
}

}  // namespace

// Each command is taken only with its exact argument count. A known command with too few or too
// many arguments matches no branch and drops to the usage text at the end, just like an unknown
// one: info without a file has argc 2 and exits with 2.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "info" && argc == 3) {
        const xcore::document::MecReadResult read = MecCodec::readFile(argv[2]);
        std::printf("kind: %d\nformat version: %d\nversion text: %s\n", read.kind, read.formatVersion,
                    read.versionString.c_str());
        // Printed before the document is tested, so a failed read still shows its reasons. A
        // document can also come with diagnostics, and the exit code depends on the document
        // alone.
        printDiagnostics(stdout, read.diagnostics);
        if (!read.document) return 1;
        printSummary(*read.document);
        return 0;
    }
    if (command == "data" && argc == 3) {
        const xcore::document::MecReadResult read = MecCodec::readFile(argv[2]);
        // Sent to standard error so that a redirected listing holds nothing but records.
        printDiagnostics(stderr, read.diagnostics);
        if (!read.document) return 1;
        const std::string listing = mox::projectDataListing(*read.document);
        // Written by length rather than as a format string, so percent signs and zero bytes in the
        // listing pass through unchanged.
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        return 0;
    }
    if (command == "resave" && argc == 4) {
        const xcore::document::MecReadResult read = MecCodec::readFile(argv[2]);
        // Leaving here means writeFile is not reached after a failed read. Diagnostics of a read
        // that did give a document are not printed by this command.
        if (!read.document) {
            printDiagnostics(stderr, read.diagnostics);
            return 1;
        }
        xcore::document::MecWriteOptions options;
        // The output is stamped with this program's version string, not the one found in the
        // input, so a resaved file can differ from its source in that text even when the document
        // is the same.
        options.versionString = mox::getVersionString();
        options.sortKeys = true;
        const xcore::document::MecWriteResult written = MecCodec::writeFile(*read.document, options, argv[3]);
        if (!written.ok) {
            printDiagnostics(stderr, written.diagnostics);
            return 1;
        }
        return 0;
    }
    return usage();
}

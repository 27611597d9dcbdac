#pragma once
// Reference fits of the analytic functions computed by an outside
// least-squares package (bench/peers/analytic_peer_fits.py), read from the
// committed data file so that no Python is needed to check against them.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fitting::peer {

struct PeerFitCase {
    std::string name;
    int type = 0;
    int degree = 3;
    bool weighted = false;
    std::vector<double> x, y, sigma, start;
    // Values and standard errors as the package reports them (squared quantities
    // where a root was fitted); unweighted errors scaled by chi2/(n - p).
    std::vector<double> value, error;
    double chi2 = 0.0;
    double seconds = 0.0;
};

inline std::vector<double> readNumbers(std::istringstream& in)
{
    std::vector<double> out;
    std::string token;
    while (in >> token) {
        if (token == "-") break;
        out.push_back(std::stod(token));
    }
    return out;
}

// Empty when the file cannot be read.
inline std::vector<PeerFitCase> loadPeerFitCases(const std::string& path)
{
    std::vector<PeerFitCase> cases;
    std::ifstream file(path);
    std::string line;
    PeerFitCase current;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "case") {
            current = PeerFitCase{};
            std::string word;
            int weighted = 0;
            int n = 0;
            in >> current.name >> word >> current.type >> word >> current.degree >> word >> weighted >> word >> n;
            current.weighted = weighted != 0;
        } else if (key == "x") {
            current.x = readNumbers(in);
        } else if (key == "y") {
            current.y = readNumbers(in);
        } else if (key == "sigma") {
            current.sigma = readNumbers(in);
        } else if (key == "start") {
            current.start = readNumbers(in);
        } else if (key == "value") {
            current.value = readNumbers(in);
        } else if (key == "error") {
            current.error = readNumbers(in);
        } else if (key == "chi2") {
            in >> current.chi2;
        } else if (key == "seconds") {
            in >> current.seconds;
        } else if (key == "end") {
            cases.push_back(current);
        }
    }
    return cases;
}

}  // namespace fitting::peer

#!/usr/bin/python3
"""Peer counts for the thermodynamic-cycle benchmark.

For each n given, the n x n grid graph (one node per point, one edge per pair
of neighbouring points): the cycle-space dimension from networkx.cycle_basis,
and the number of simple cycles of the undirected graph, counted as the
simple cycles of the symmetric digraph less its E two-cycles, halved.
Counting stops after a time budget per graph (seconds, second argument).

Prints one line per graph: "grid N V E DIM CYCLES COMPLETE SECONDS".
"""
import sys
import time

try:
    import networkx as nx
except ImportError:
    print("missing networkx")
    sys.exit(2)


def main():
    budget = float(sys.argv[1])
    sizes = [int(a) for a in sys.argv[2:]]
    print("networkx %s" % nx.__version__)
    for n in sizes:
        g = nx.grid_2d_graph(n, n)
        v = g.number_of_nodes()
        e = g.number_of_edges()
        dim = len(nx.cycle_basis(g))
        start = time.monotonic()
        directed = 0
        complete = 1
        for _ in nx.simple_cycles(g.to_directed()):
            directed += 1
            if (directed & 0x3ff) == 0 and time.monotonic() - start > budget:
                complete = 0
                break
        elapsed = time.monotonic() - start
        # Unfinished: a lower bound (every two-cycle counted as if it had been found).
        cycles = max(0, (directed - e) // 2)
        print("grid %d %d %d %d %d %d %.3f" % (n, v, e, dim, cycles, complete, elapsed))
        sys.stdout.flush()


if __name__ == "__main__":
    main()

#pragma once
// Stiff ODE integration behind a C-style interface: plain function pointers
// for the right-hand side and its Jacobian, with an untyped user pointer.
// ZIntegrator is the driver (evolve, step, integrate, the optional record of
// accepted points); ZIntegratorRosenbrockStifflyStable supplies the stepper,
// the core's Rosenbrock method with its stages solved by the NR3 LU adapter.
//
// Driver results: 0 step taken or point recorded, 2 end reached, 3 step-size
// underflow, 4 step limit of integrate(). A stage matrix with a zero row
// fails inside the LU decomposition (printed message, int 1 thrown).
//
// The driver runs the loop it shares with xcore::OdeSolver
// (xcore/ode/step_loop.h); its answers differ where that file leaves room:
// integrate() hands a stepper's own failure code back (the core's reports 3
// for any) and takes an end before the start for no end (the core's stops at
// once with 2); there is no interrupt or step-size cap, and a subclass may
// replace evolve(), step() and integrate().

#include <memory>
#include <vector>

#include "xcore/ode/rosenbrock_control.h"
#include "xcore/ode/step_loop.h"

class ZMatLUSolver_NR3;

// Writes f(x, y) into dydx; the result is ignored.
using ZIntegratorDerivs = int (*)(double x, double* y, double* dydx, void* userData);
// Writes dfdy[j * n + i] = df_i/dy_j (column-major) and dfdx[i] = df_i/dx;
// the result is ignored.
using ZIntegratorJacobian = int (*)(double x, double* y, double* dfdy, double* dfdx, void* userData);

class ZIntegrator {
public:
    int n = 0;
    double x = 0.0;
    std::vector<double> y;     // current state
    std::vector<double> dydx;  // f(x, y) at the current point
    double x1 = 0.0;           // start of the interval
    double x2 = 0.0;           // end of the interval; step() moves it
    double h1 = 0.0;           // first trial step
    int maxSteps = 100000;     // limit of integrate()
    double h = 0.0;            // trial step of the next stepper call
    double atol = 0.0;
    double rtol = 0.0;
    ZIntegratorDerivs derivs = nullptr;
    ZIntegratorJacobian jacobian = nullptr;
    void* userData = nullptr;
    int outAlloc = 0;              // capacity of the record, in records
    int outCount = 0;              // records kept
    std::vector<double> outX;      // x of each record
    std::vector<double> outY;      // n values per record
    std::vector<double> outDydx;   // n values per record
    int saveOutput = 0;
    int firstCall = 1;             // 1 until the first evolve()
    int status = 0;                // code of the last stepping failure, or 0

    // `reserved` is accepted and not used.
    ZIntegrator(int n, const double* y0, double xStart, double xEnd, double atol, double rtol, double hFirst,
                double reserved, int saveOutput, ZIntegratorDerivs derivs, ZIntegratorJacobian jacobian,
                void* userData);
    ZIntegrator(const ZIntegrator&) = delete;
    ZIntegrator& operator=(const ZIntegrator&) = delete;

    virtual void loadY(int i, double v);
    // One accepted step of trial size h: 0 with x, y, dydx advanced and the
    // proposed next size in hNext; otherwise a non-zero code, state unchanged.
    // This base stepper is a placeholder that does nothing and returns 0.
    virtual int stepper(double& hNext);
    // Appends (x, y, dydx) when saveOutput is set.
    virtual void outAdd();
    virtual int evolve();            // one step per call; the first call only records
    virtual int step(double dx);     // to x + dx, recording only the end point
    virtual int integrate();         // to x2, recording every accepted point
    virtual ~ZIntegrator();

protected:
    void clipStep();
    xcore::step_loop::Span span() { return {x, x1, x2, h}; }
};

class ZIntegratorRosenbrockStifflyStable : public ZIntegrator {
public:
    std::vector<double> dfdy;  // Jacobian as the callback writes it (column-major)
    std::vector<double> dfdx;
    std::vector<double> k1, k2, k3, k4, k5;  // stage increments
    std::vector<double> k6;       // right-hand sides of the stage solves
    std::vector<double> a;        // stage matrix, row-major, as the solver reads it
    std::vector<double> dydxNew;  // derivatives at stage points and the accepted point
    std::vector<double> yTemp;    // stage arguments
    std::vector<double> yErr;     // last stage increment, the error estimate
    std::vector<double> yOut;     // order-4 result of the step
    // reject, firstStep, errPrev (errOld) and hPrev (hOld): the controller's
    // memory, shared in form and rules with the core's Rosenbrock solver.
    xcore::rosenbrock::Controller control;
    std::unique_ptr<ZMatLUSolver_NR3> solver;

    // `reservedInt` is accepted and not used.
    ZIntegratorRosenbrockStifflyStable(int n, const double* y0, double xStart, double xEnd, double atol,
                                       double rtol, double hFirst, double reserved, int saveOutput,
                                       ZIntegratorDerivs derivs, ZIntegratorJacobian jacobian, void* userData,
                                       int reservedInt);
    ~ZIntegratorRosenbrockStifflyStable() override;

    int stepper(double& hNext) override;
};

// nbody: records with named fields and float arithmetic (Jovian planets).
// Native reference. Built with -DREAL=float it shows how far a single-precision
// run drifts: four decimals of the energy still agree.
#include <cmath>
#include <cstdio>

#ifndef REAL
// Only a default, so a definition on the command line wins; every quantity below then takes that
// type.
#define REAL double
#endif
typedef REAL real;

struct Body {
    real x, y, z, vx, vy, vz, mass;
};

static const real PI = 3.141592653589793;
// With lengths in astronomical units and time in years, this mass makes the gravitational constant
// 1, so it appears in no formula.
static const real SOLAR_MASS = 4 * PI * PI;
static const real DAYS_PER_YEAR = 365.24;

static Body body(real x, real y, real z, real vx, real vy, real vz, real mass)
{
    Body b = {x, y, z, vx, vy, vz, mass};
    return b;
}

// Gives body 0 the velocity that cancels the momentum of the others, so the system as a whole does
// not drift. Body 0 must have mass SOLAR_MASS and start at rest, since its own momentum enters the
// sum; a second call would set it back to about zero.
static void offset_momentum(Body *bodies, int n)
{
    real px = 0, py = 0, pz = 0;
    for (int i = 0; i < n; i++) {
        px = px + bodies[i].vx * bodies[i].mass;
        py = py + bodies[i].vy * bodies[i].mass;
        pz = pz + bodies[i].vz * bodies[i].mass;
    }
    bodies[0].vx = -px / SOLAR_MASS;
    bodies[0].vy = -py / SOLAR_MASS;
    bodies[0].vz = -pz / SOLAR_MASS;
}

// Kinetic energy of each body minus the potential energy of each pair; starting j at i + 1 counts
// a pair once. Two bodies at the same point would divide by zero.
static real energy(const Body *bodies, int n)
{
    real e = 0;
    for (int i = 0; i < n; i++) {
        const Body &b = bodies[i];
        e = e + real(0.5) * b.mass * (b.vx * b.vx + b.vy * b.vy + b.vz * b.vz);
        for (int j = i + 1; j < n; j++) {
            const Body &b2 = bodies[j];
            real dx = b.x - b2.x, dy = b.y - b2.y, dz = b.z - b2.z;
            e = e - (b.mass * b2.mass) / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return e;
}

// One time step in two passes: every pair first updates velocities from the old positions, then
// all bodies move with the new velocities. Moving a body inside the first pass would give later
// pairs a mix of old and new positions.
static void advance(Body *bodies, int n, real dt)
{
    for (int i = 0; i < n; i++) {
        Body &b = bodies[i];
        for (int j = i + 1; j < n; j++) {
            Body &b2 = bodies[j];
            real dx = b.x - b2.x, dy = b.y - b2.y, dz = b.z - b2.z;
            real d2 = dx * dx + dy * dy + dz * dz;
            // The cube of the distance: two powers for the inverse square law, one to turn dx, dy,
            // dz into a direction.
            real mag = dt / (d2 * std::sqrt(d2));
            real bm = b.mass * mag, b2m = b2.mass * mag;
            // Each body is pulled in proportion to the other's mass, with opposite signs, so the
            // pair's total momentum stays the same up to rounding.
            b.vx = b.vx - dx * b2m;
            b.vy = b.vy - dy * b2m;
            b.vz = b.vz - dz * b2m;
            b2.vx = b2.vx + dx * bm;
            b2.vy = b2.vy + dy * bm;
            b2.vz = b2.vz + dz * bm;
        }
    }
    for (int i = 0; i < n; i++) {
        Body &b = bodies[i];
        b.x = b.x + dt * b.vx;
        b.y = b.y + dt * b.vy;
        b.z = b.z + dt * b.vz;
    }
}

int main()
{
    Body bodies[5] = {
        body(0, 0, 0, 0, 0, 0, SOLAR_MASS),
        body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
             1.66007664274403694e-03 * DAYS_PER_YEAR, 7.69901118419740425e-03 * DAYS_PER_YEAR,
             -6.90460016972063023e-05 * DAYS_PER_YEAR, 9.54791938424326609e-04 * SOLAR_MASS),
        body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
             -2.76742510726862411e-03 * DAYS_PER_YEAR, 4.99852801234917238e-03 * DAYS_PER_YEAR,
             2.30417297573763929e-05 * DAYS_PER_YEAR, 2.85885980666130812e-04 * SOLAR_MASS),
        body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
             2.96460137564761618e-03 * DAYS_PER_YEAR, 2.37847173959480950e-03 * DAYS_PER_YEAR,
             -2.96589568540237556e-05 * DAYS_PER_YEAR, 4.36624404335156298e-05 * SOLAR_MASS),
        body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
             2.68067772490389322e-03 * DAYS_PER_YEAR, 1.62824170038242295e-03 * DAYS_PER_YEAR,
             -9.51592254519715870e-05 * DAYS_PER_YEAR, 5.15138902046611451e-05 * SOLAR_MASS),
    };
    // Must come before the first energy figure, as it changes body 0's velocity.
    offset_momentum(bodies, 5);
    std::printf("%.4f\n", (double)energy(bodies, 5));
    // 100000 steps of 0.01 cover 1000 years; the energy printed before and after should barely
    // differ.
    for (int k = 0; k < 100000; k++)
        advance(bodies, 5, real(0.01));
    std::printf("%.4f\n", (double)energy(bodies, 5));
    return 0;
}

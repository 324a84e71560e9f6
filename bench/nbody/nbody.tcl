# nbody: records with named fields and float arithmetic (Jovian planets);
# body i is the set of elements "i,x", "i,vx", ... of one array
set PI 3.141592653589793
set SOLAR_MASS [expr {4 * $PI * $PI}]
set DAYS_PER_YEAR 365.24

proc body {arrayName i x y z vx vy vz mass} {
    upvar 1 $arrayName B
    set B($i,x) $x
    set B($i,y) $y
    set B($i,z) $z
    set B($i,vx) $vx
    set B($i,vy) $vy
    set B($i,vz) $vz
    set B($i,mass) $mass
}

proc make_bodies {arrayName} {
    upvar 1 $arrayName B
    global SOLAR_MASS DAYS_PER_YEAR
    set d $DAYS_PER_YEAR
    set m $SOLAR_MASS
    body B 0 0.0 0.0 0.0 0.0 0.0 0.0 $m
    body B 1 4.84143144246472090e+00 -1.16032004402742839e+00 -1.03622044471123109e-01 \
        [expr {1.66007664274403694e-03 * $d}] [expr {7.69901118419740425e-03 * $d}] \
        [expr {-6.90460016972063023e-05 * $d}] [expr {9.54791938424326609e-04 * $m}]
    body B 2 8.34336671824457987e+00 4.12479856412430479e+00 -4.03523417114321381e-01 \
        [expr {-2.76742510726862411e-03 * $d}] [expr {4.99852801234917238e-03 * $d}] \
        [expr {2.30417297573763929e-05 * $d}] [expr {2.85885980666130812e-04 * $m}]
    body B 3 1.28943695621391310e+01 -1.51111514016986312e+01 -2.23307578892655734e-01 \
        [expr {2.96460137564761618e-03 * $d}] [expr {2.37847173959480950e-03 * $d}] \
        [expr {-2.96589568540237556e-05 * $d}] [expr {4.36624404335156298e-05 * $m}]
    body B 4 1.53796971148509165e+01 -2.59193146099879641e+01 1.79258772950371181e-01 \
        [expr {2.68067772490389322e-03 * $d}] [expr {1.62824170038242295e-03 * $d}] \
        [expr {-9.51592254519715870e-05 * $d}] [expr {5.15138902046611451e-05 * $m}]
}

proc offset_momentum {arrayName n} {
    upvar 1 $arrayName B
    global SOLAR_MASS
    set px 0.0
    set py 0.0
    set pz 0.0
    set i 0
    while {$i < $n} {
        set px [expr {$px + $B($i,vx) * $B($i,mass)}]
        set py [expr {$py + $B($i,vy) * $B($i,mass)}]
        set pz [expr {$pz + $B($i,vz) * $B($i,mass)}]
        incr i
    }
    set B(0,vx) [expr {-$px / $SOLAR_MASS}]
    set B(0,vy) [expr {-$py / $SOLAR_MASS}]
    set B(0,vz) [expr {-$pz / $SOLAR_MASS}]
}

proc energy {arrayName n} {
    upvar 1 $arrayName B
    set e 0.0
    set i 0
    while {$i < $n} {
        set e [expr {$e + 0.5 * $B($i,mass) * ($B($i,vx) * $B($i,vx) + $B($i,vy) * $B($i,vy) + $B($i,vz) * $B($i,vz))}]
        set j [expr {$i + 1}]
        while {$j < $n} {
            set dx [expr {$B($i,x) - $B($j,x)}]
            set dy [expr {$B($i,y) - $B($j,y)}]
            set dz [expr {$B($i,z) - $B($j,z)}]
            set e [expr {$e - ($B($i,mass) * $B($j,mass)) / sqrt($dx * $dx + $dy * $dy + $dz * $dz)}]
            incr j
        }
        incr i
    }
    return $e
}

proc advance {arrayName n dt} {
    upvar 1 $arrayName B
    set i 0
    while {$i < $n} {
        set j [expr {$i + 1}]
        while {$j < $n} {
            set dx [expr {$B($i,x) - $B($j,x)}]
            set dy [expr {$B($i,y) - $B($j,y)}]
            set dz [expr {$B($i,z) - $B($j,z)}]
            set d2 [expr {$dx * $dx + $dy * $dy + $dz * $dz}]
            set mag [expr {$dt / ($d2 * sqrt($d2))}]
            set bm [expr {$B($i,mass) * $mag}]
            set b2m [expr {$B($j,mass) * $mag}]
            set B($i,vx) [expr {$B($i,vx) - $dx * $b2m}]
            set B($i,vy) [expr {$B($i,vy) - $dy * $b2m}]
            set B($i,vz) [expr {$B($i,vz) - $dz * $b2m}]
            set B($j,vx) [expr {$B($j,vx) + $dx * $bm}]
            set B($j,vy) [expr {$B($j,vy) + $dy * $bm}]
            set B($j,vz) [expr {$B($j,vz) + $dz * $bm}]
            incr j
        }
        incr i
    }
    set i 0
    while {$i < $n} {
        set B($i,x) [expr {$B($i,x) + $dt * $B($i,vx)}]
        set B($i,y) [expr {$B($i,y) + $dt * $B($i,vy)}]
        set B($i,z) [expr {$B($i,z) + $dt * $B($i,vz)}]
        incr i
    }
}

proc main {} {
    make_bodies bodies
    offset_momentum bodies 5
    puts [format "%.4f" [energy bodies 5]]
    set k 0
    while {$k < 100000} {
        advance bodies 5 0.01
        incr k
    }
    puts [format "%.4f" [energy bodies 5]]
}

main

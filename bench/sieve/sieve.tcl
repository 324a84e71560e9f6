# sieve: a table used as an array (sieve of Eratosthenes, repeated)
proc sieve {n} {
    set flags [lrepeat [expr {$n + 1}] 0]
    set i 2
    while {$i <= $n} {
        lset flags $i 1
        incr i
    }
    set i 2
    while {$i * $i <= $n} {
        if {[lindex $flags $i] == 1} {
            set j [expr {$i * $i}]
            while {$j <= $n} {
                lset flags $j 0
                set j [expr {$j + $i}]
            }
        }
        incr i
    }
    set count 0
    set last 0
    set i 2
    while {$i <= $n} {
        if {[lindex $flags $i] == 1} {
            incr count
            set last $i
        }
        incr i
    }
    return [list $count $last]
}

proc main {} {
    set k 0
    while {$k < 3} {
        lassign [sieve 500000] count last
        incr k
    }
    puts "primes = $count"
    puts "largest = $last"
}

main

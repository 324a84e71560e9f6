# loop: integer-valued arithmetic and comparisons in nested while loops
proc run {r} {
    set rr [expr {$r * $r}]
    set inside 0
    set edge 0
    set i 0
    while {$i < $r} {
        set j 0
        while {$j < $r} {
            set d [expr {$i * $i + $j * $j}]
            if {$d < $rr} {
                incr inside
            } else {
                set edge [expr {$edge + $i * 3 - $j}]
                if {$edge >= 1000000} {
                    set edge [expr {$edge - 1000000}]
                } elseif {$edge < 0} {
                    set edge [expr {$edge + 1000000}]
                }
            }
            incr j
        }
        incr i
    }
    return [list $inside $edge]
}

lassign [run 1600] inside edge
puts "inside = $inside"
puts "edge = $edge"

# fannkuch: fannkuch-redux, counting pancake flips over all permutations
proc fannkuch {n} {
    set perm1 {}
    set i 0
    while {$i < $n} {
        lappend perm1 $i
        incr i
    }
    set perm [lrepeat $n 0]
    set count [lrepeat $n 0]
    set maxflips 0
    set checksum 0
    set sign 1
    set r $n
    set done 0
    while {!$done} {
        while {$r != 1} {
            lset count [expr {$r - 1}] $r
            incr r -1
        }
        set i 0
        while {$i < $n} {
            lset perm $i [lindex $perm1 $i]
            incr i
        }
        set flips 0
        set k [lindex $perm 0]
        while {$k != 0} {
            set i 0
            set j $k
            while {$i < $j} {
                set t [lindex $perm $i]
                lset perm $i [lindex $perm $j]
                lset perm $j $t
                incr i
                incr j -1
            }
            incr flips
            set k [lindex $perm 0]
        }
        if {$flips > $maxflips} { set maxflips $flips }
        set checksum [expr {$checksum + $sign * $flips}]
        set sign [expr {-$sign}]
        # next permutation: rotate the first r + 1 elements until a counter is left
        set more 1
        while {$more} {
            if {$r == $n} {
                set done 1
                set more 0
            } else {
                set perm0 [lindex $perm1 0]
                set i 0
                while {$i < $r} {
                    lset perm1 $i [lindex $perm1 [expr {$i + 1}]]
                    incr i
                }
                lset perm1 $r $perm0
                lset count $r [expr {[lindex $count $r] - 1}]
                if {[lindex $count $r] > 0} {
                    set more 0
                } else {
                    incr r
                }
            }
        }
    }
    return [list $checksum $maxflips]
}

lassign [fannkuch 9] checksum maxflips
puts $checksum
puts "Pfannkuchen(9) = $maxflips"

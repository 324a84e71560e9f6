# bintrees: allocation and collection of many small tables (binary-trees);
# an inner node is the list of its two children, a leaf is an empty list, and
# the walk passes the depth down so that no missing child is ever read
proc make {depth} {
    if {$depth == 0} { return {} }
    set d [expr {$depth - 1}]
    return [list [make $d] [make $d]]
}

proc check {tree depth} {
    if {$depth == 0} { return 1 }
    set d [expr {$depth - 1}]
    return [expr {1 + [check [lindex $tree 0] $d] + [check [lindex $tree 1] $d]}]
}

proc power2 {n} {
    set p 1
    while {$n > 0} {
        set p [expr {$p + $p}]
        incr n -1
    }
    return $p
}

proc run {maxdepth} {
    set mindepth 4
    set stretch [expr {$maxdepth + 1}]
    puts "stretch tree of depth $stretch check: [check [make $stretch] $stretch]"
    set longlived [make $maxdepth]
    set depth $mindepth
    while {$depth <= $maxdepth} {
        set iterations [power2 [expr {$maxdepth - $depth + $mindepth}]]
        set total 0
        set i 0
        while {$i < $iterations} {
            set total [expr {$total + [check [make $depth] $depth]}]
            incr i
        }
        puts "$iterations trees of depth $depth check: $total"
        incr depth 2
    }
    puts "long lived tree of depth $maxdepth check: [check $longlived $maxdepth]"
}

run 13
